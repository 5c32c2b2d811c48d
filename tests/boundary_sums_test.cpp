// The fast boundary sums against the direct ones on the same input: the interior pass for field
// points, the dense right-hand side and matrix for collocation points, and a far-field series in
// long double where the closed forms themselves lose digits. Every case must stay within its
// tolerance: the largest error over the targets at most T times the largest Σ (|G q| + |F u|).
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <cstdint>
#include <stdexcept>
#include <cstdio>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "bem/assembly_dispatch.h"
#include "bem/boundary_phases.h"
#include "bem/element_influence.h"
#include "fmm/boundary_sums.h"
#include "every_width.h"
#include "results/results_phases.h"
#include "test_problems.h"

namespace bem2d {
namespace {
using namespace testing_support;

using Loop = std::vector<Point>;

// Element values that vary from element to element without pattern, in [−1, 1].
double value_of(std::int64_t j, double salt) { return std::sin(12.9898 * double(j) + salt * 78.233); }

// Closed loops (each element from vertex i to vertex i + 1 of its loop) or, with open, one
// polyline. Kind 1 everywhere, value u_j; the solution holds q_j: so the interior pass forms Σ G q − F u.
BemProblem boundary_of(const std::vector<Loop>& loops, const std::vector<Point>& targets, bool open = false) {
    BemProblem p;
    p.title.fill(' ');
    std::int32_t nodes = 0, elements = 0;
    for (const Loop& l : loops) {
        nodes += std::int32_t(l.size());
        elements += std::int32_t(l.size()) - (open ? 1 : 0);
    }
    p.n_elements = elements;
    p.n_field_points = std::int32_t(targets.size());
    allocate_problem_arrays(p);
    // An open line has one node more than elements: room the deck's arrays do not have.
    if (nodes > elements) p.node_xy.allocate(2 * std::size_t(nodes));
    std::int32_t node = 0, element = 0;
    for (const Loop& l : loops) {
        const std::int32_t first = node, count = std::int32_t(l.size());
        for (std::int32_t i = 0; i < count; ++i, ++node) {
            p.node_xy[2 * node] = l[i].x;
            p.node_xy[2 * node + 1] = l[i].y;
            if (open && i + 1 == count) continue;
            p.element_nodes[2 * element] = node + 1;
            p.element_nodes[2 * element + 1] = first + (i + 1) % count + 1;
            ++element;
        }
    }
    for (std::size_t k = 0; k < targets.size(); ++k) {
        p.field_xy[2 * k] = targets[k].x;
        p.field_xy[2 * k + 1] = targets[k].y;
    }
    discretise_boundary(p);
    for (std::int32_t j = 0; j < p.n_elements; ++j) {
        p.bc[2 * j] = kPotentialPrescribed;
        p.bc[2 * j + 1] = value_of(j, 0.3);
        p.solution[j] = value_of(j, 0.7);
    }
    return p;
}

std::vector<double> potentials(const BemProblem& p) {
    std::vector<double> u(std::size_t(p.n_elements));
    for (std::int32_t j = 0; j < p.n_elements; ++j) u[std::size_t(j)] = p.bc[2 * j + 1];
    return u;
}

// Polygon sides cut into elements of about the given length; reversed for a hole.
Loop polygon(const std::vector<Point>& corners, double element_length, bool hole = false) {
    Loop v;
    for (std::size_t c = 0; c < corners.size(); ++c) {
        const Point a = corners[c], b = corners[(c + 1) % corners.size()];
        const int pieces = std::max(1, int(std::lround(std::hypot(b.x - a.x, b.y - a.y) / element_length)));
        for (int k = 0; k < pieces; ++k) v.push_back({a.x + (b.x - a.x) * k / pieces, a.y + (b.y - a.y) * k / pieces});
    }
    if (hole) std::reverse(v.begin(), v.end());
    return v;
}
Loop circle(int n, double radius, Point centre = {0, 0}, bool hole = false) {
    Loop v = disk_polygon(n, radius, centre);
    if (hole) std::reverse(v.begin(), v.end());
    return v;
}

// Targets a hundredth of an element length off every collocation point, on both sides.
std::vector<Point> near_boundary(const BemProblem& p) {
    std::vector<Point> t;
    for (std::int32_t j = 0; j < p.n_elements; ++j) {
        const std::size_t k1 = std::size_t(p.element_nodes[2 * j] - 1), k2 = std::size_t(p.element_nodes[2 * j + 1] - 1);
        const double length = std::hypot(p.node_xy[2 * k2] - p.node_xy[2 * k1], p.node_xy[2 * k2 + 1] - p.node_xy[2 * k1 + 1]);
        for (double side : {-0.01, 0.01})
            t.push_back({p.colloc_xy[2 * j] + side * length * p.normal_xy[2 * j],
                         p.colloc_xy[2 * j + 1] + side * length * p.normal_xy[2 * j + 1]});
    }
    return t;
}

// A grid over the boundary's bounding box and a margin around it, off the nodes.
std::vector<Point> grid_around(const BemProblem& p, int per_axis) {
    double x0 = HUGE_VAL, x1 = -HUGE_VAL, y0 = HUGE_VAL, y1 = -HUGE_VAL;
    for (std::int32_t j = 0; j < p.n_elements; ++j) {
        x0 = std::min(x0, p.colloc_xy[2 * j]);
        x1 = std::max(x1, p.colloc_xy[2 * j]);
        y0 = std::min(y0, p.colloc_xy[2 * j + 1]);
        y1 = std::max(y1, p.colloc_xy[2 * j + 1]);
    }
    const double margin = 0.2 * std::max({x1 - x0, y1 - y0, 1e-3});
    std::vector<Point> t;
    for (int a = 0; a < per_axis; ++a)
        for (int b = 0; b < per_axis; ++b)
            t.push_back({x0 - margin + (x1 - x0 + 2 * margin) * (a + 0.37) / per_axis,
                         y0 - margin + (y1 - y0 + 2 * margin) * (b + 0.61) / per_axis});
    return t;
}

// Two clusters of targets 10^6 mean element lengths from the boundary's centre.
std::vector<Point> far_outside(const BemProblem& p) {
    double cx = 0, cy = 0, length = 0;
    for (std::int32_t j = 0; j < p.n_elements; ++j) {
        cx += p.colloc_xy[2 * j] / p.n_elements;
        cy += p.colloc_xy[2 * j + 1] / p.n_elements;
    }
    for (std::int32_t j = 0; j < p.n_elements; ++j) {
        const std::size_t k1 = std::size_t(p.element_nodes[2 * j] - 1), k2 = std::size_t(p.element_nodes[2 * j + 1] - 1);
        length += std::hypot(p.node_xy[2 * k2] - p.node_xy[2 * k1], p.node_xy[2 * k2 + 1] - p.node_xy[2 * k1 + 1]) / p.n_elements;
    }
    std::vector<Point> t;
    for (double angle : {0.3, 2.5})
        for (int k = 0; k < 300; ++k) {
            const double r = 1e6 * length * (1 + 0.001 * k), a = angle + 1e-4 * k;
            t.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
        }
    return t;
}

// The far field of one element written plainly: about its midpoint m, with h = L/2 and
// ρ = h·τ/(z − m), ∫ ln(z − w) ds = L·[ln(z − m) − Σ_{k even} ρ^k/(k(k + 1))] and
// ∫ ds/(z − w) = (L/(z − m))·Σ_{k even} ρ^k/(k + 1). Exact to long double far away.
std::vector<long double> far_field_series(const BemProblem& p, const std::vector<double>& u, const std::vector<double>& q) {
    using C = std::complex<long double>;
    const long double two_pi = 2 * std::numbers::pi_v<long double>;
    std::vector<long double> phi(std::size_t(p.n_field_points), 0.0L);
#pragma omp parallel for schedule(dynamic, 4)
    for (std::int32_t i = 0; i < p.n_field_points; ++i) {
        const C z(p.field_xy[2 * i], p.field_xy[2 * i + 1]);
        for (std::int32_t j = 0; j < p.n_elements; ++j) {
            const std::size_t k1 = std::size_t(p.element_nodes[2 * j] - 1), k2 = std::size_t(p.element_nodes[2 * j + 1] - 1);
            const C a(p.node_xy[2 * k1], p.node_xy[2 * k1 + 1]), b(p.node_xy[2 * k2], p.node_xy[2 * k2 + 1]);
            const long double length = std::abs(b - a);
            const C m = (a + b) / 2.0L, tau = (b - a) / length, n(p.normal_xy[2 * j], p.normal_xy[2 * j + 1]);
            const C rho = (length / 2) * tau / (z - m);
            C log_sum = 0, inverse_sum = 1, rho_power = 1;
            for (int k = 2; k <= 8; k += 2) {
                rho_power *= rho * rho;
                log_sum += rho_power / C(k * (k + 1));
                inverse_sum += rho_power / C(k + 1);
            }
            const long double g = -length / two_pi * (std::log(std::abs(z - m)) - log_sum.real());
            const long double f = (n * length / (z - m) * inverse_sum).real() / two_pi;
            phi[std::size_t(i)] += g * q[std::size_t(j)] - f * u[std::size_t(j)];
        }
    }
    return phi;
}

// max over the targets of Σ_j (|G_j q_j| + |H_j u_j|), by the element kernel.
double scale_of(const BemProblem& p, const double* xy, std::int64_t n_targets, bool own_free_term,
                const std::vector<double>& u, const std::vector<double>& q) {
    double largest = 0;
#pragma omp parallel for schedule(dynamic, 16) reduction(max : largest)
    for (std::int64_t i = 0; i < n_targets; ++i) {
        double sum = 0;
        for (std::int32_t j = 0; j < p.n_elements; ++j) {
            const auto gf = baseline::element_influence(baseline::Lanes1{xy[2 * i]}, baseline::Lanes1{xy[2 * i + 1]},
                                                        baseline::element_ends(p, j));
            const double h = own_free_term && i == j ? 0.5 : gf.f.v;
            sum += std::fabs(gf.g.v * q[std::size_t(j)]) + std::fabs(h * u[std::size_t(j)]);
        }
        largest = std::max(largest, sum);
    }
    return largest;
}

enum class Reference { interior_pass, far_series };

struct Case {
    std::string name;
    std::function<BemProblem()> problem;
    Reference reference;
};

Case on_targets(std::string name, std::vector<Loop> loops, std::function<std::vector<Point>(const BemProblem&)> targets,
                Reference reference = Reference::interior_pass, bool open = false) {
    return {name,
            [=] {
                const BemProblem shape = boundary_of(loops, {}, open);
                return boundary_of(loops, targets(shape), open);
            },
            reference};
}

std::vector<Loop> plate_with_holes() {
    std::vector<Loop> loops = {polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 0.1)};
    for (int a = 0; a < 5; ++a)
        for (int b = 0; b < 5; ++b) loops.push_back(circle(40, 0.6, {1 + 2.0 * a, 1 + 2.0 * b}, true));
    return loops;
}

const std::vector<Loop> kDisk = {circle(1000, 1.0)};
const std::vector<Loop> kLShape = {polygon({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, 0.008)};
const std::vector<Loop> kAnnulus = {circle(700, 2.0), circle(300, 1.0, {0, 0}, true)};
const std::vector<Loop> kOffsetDisk = {circle(800, 1.0, {1e6, 1e6})};
Loop straight_line(int n) {
    Loop v;
    for (int k = 0; k <= n; ++k) v.push_back({-3.0 + 6.0 * k / n, 0.0});
    return v;
}

std::vector<Case> field_point_cases() {
    const auto grid = [](const BemProblem& p) { return grid_around(p, 60); };
    const auto both = [](const BemProblem& p) {
        std::vector<Point> t = near_boundary(p), g = grid_around(p, 40);
        t.insert(t.end(), g.begin(), g.end());
        return t;
    };
    return {
        on_targets("disk, near the boundary and a grid", kDisk, both),
        on_targets("disk, far outside", kDisk, far_outside, Reference::far_series),
        on_targets("L-shape, near the boundary and a grid", kLShape, both),
        on_targets("annulus, near the boundary and a grid", kAnnulus, both),
        on_targets("plate with 25 holes, near the boundary", plate_with_holes(), near_boundary),
        on_targets("plate with 25 holes, grid", plate_with_holes(), grid),
        on_targets("plate with 25 holes, far outside", plate_with_holes(), far_outside, Reference::far_series),
        on_targets("3000 elements on one line, near it and a grid", {straight_line(3000)}, both,
                   Reference::interior_pass, true),
        on_targets("a single element, grid", {{{0.2, 0.1}, {0.7, 0.4}}}, grid, Reference::interior_pass, true),
        on_targets("disk offset by 10^6, near the boundary and a grid", kOffsetDisk, both),
        // More coincident targets than a leaf holds: the splitting stops at the deepest level.
        on_targets("disk, 500 copies of one point and a grid", kDisk,
                   [](const BemProblem& p) {
                       std::vector<Point> t(500, Point{0.3, -0.2}), g = grid_around(p, 30);
                       t.insert(t.end(), g.begin(), g.end());
                       return t;
                   }),
    };
}

constexpr double kTolerances[] = {1e-6, 1e-10, 1e-13};

TEST(BoundarySums, FieldPointsWithinTolerance) {
    double worst[3] = {0, 0, 0};
    for (const Case& c : field_point_cases()) {
        SCOPED_TRACE(c.name);
        BemProblem p = c.problem();
        const std::vector<double> u = potentials(p), q = copy_of(p.solution);
        std::vector<double> reference(std::size_t(p.n_field_points));
        if (c.reference == Reference::interior_pass) {
            evaluate_field_potentials(p);
            reference = copy_of(p.field_phi);
        } else {
            const std::vector<long double> series = far_field_series(p, u, q);
            std::copy(series.begin(), series.end(), reference.begin());
        }
        const double scale = scale_of(p, p.field_xy.data(), p.n_field_points, false, u, q);
        ASSERT_GT(scale, 0.0);
        for (int k = 0; k < 3; ++k) {
            const double tolerance = kTolerances[k];
            SCOPED_TRACE(testing::Message() << "tolerance " << tolerance);
            const auto plan = plan_boundary_sums(p, p.field_xy.data(), p.n_field_points, TargetKind::field_points, tolerance);
            std::vector<double> out(std::size_t(p.n_field_points));
            apply_boundary_sums(*plan, u.data(), q.data(), out.data());
            double error = 0;
            for (std::size_t i = 0; i < out.size(); ++i) error = std::max(error, std::fabs(out[i] - reference[i]));
            EXPECT_LE(error, tolerance * scale);
            worst[k] = std::max(worst[k], error / scale);
        }
    }
    for (int k = 0; k < 3; ++k)
        std::printf("field points: tolerance %.0e, largest relative error %.2e\n", kTolerances[k], worst[k]);
}

// The two uses of the fast solve, against the dense passes: the right-hand side is
// apply(u = ū on kind 1, q = q̄ on kind 2) at the collocation points, and the matrix product
// A·x is −apply(u = x on kind 2, q = x on kind 1).
TEST(BoundarySums, CollocationPointsGiveTheRightHandSideAndTheMatrixProduct) {
    const std::vector<std::pair<std::string, std::vector<Loop>>> shapes = {
        {"disk", {circle(900, 1.0)}},
        {"L-shape", kLShape},
        {"plate with 25 holes", plate_with_holes()},
        {"disk offset by 10^6", {circle(600, 1.0, {1e6, 1e6})}},
    };
    double worst[3] = {0, 0, 0};
    for (const auto& [name, loops] : shapes) {
        SCOPED_TRACE(name);
        BemProblem p = boundary_of(loops, {});
        const std::size_t n = std::size_t(p.n_elements);
        for (std::size_t j = 0; j < n; ++j) p.bc[2 * j] = j % 3 == 0 ? kFluxPrescribed : kPotentialPrescribed;
        assemble_rhs(p);
        assemble_matrix(p);
        const std::vector<double> rhs = copy_of(p.rhs);
        std::vector<double> x(n), ax(n, 0.0), u_bar(n, 0.0), q_bar(n, 0.0), u_x(n, 0.0), q_x(n, 0.0);
        for (std::size_t j = 0; j < n; ++j) {
            x[j] = value_of(std::int64_t(j), 0.9);
            const bool potential = p.bc[2 * j] == kPotentialPrescribed;
            (potential ? u_bar : q_bar)[j] = p.bc[2 * j + 1];
            (potential ? q_x : u_x)[j] = x[j];
        }
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t i = 0; i < n; ++i) ax[i] += p.system_matrix[j * n + i] * x[j];
        const double rhs_scale = scale_of(p, p.colloc_xy.data(), p.n_elements, true, u_bar, q_bar);
        const double product_scale = scale_of(p, p.colloc_xy.data(), p.n_elements, true, u_x, q_x);
        for (int k = 0; k < 3; ++k) {
            const double tolerance = kTolerances[k];
            SCOPED_TRACE(testing::Message() << "tolerance " << tolerance);
            const auto plan = plan_boundary_sums(p, p.colloc_xy.data(), p.n_elements, TargetKind::collocation_points, tolerance);
            std::vector<double> fast_rhs(n), fast_product(n);
            apply_boundary_sums(*plan, u_bar.data(), q_bar.data(), fast_rhs.data());
            apply_boundary_sums(*plan, u_x.data(), q_x.data(), fast_product.data());
            double rhs_error = 0, product_error = 0;
            for (std::size_t i = 0; i < n; ++i) {
                rhs_error = std::max(rhs_error, std::fabs(fast_rhs[i] - rhs[i]));
                product_error = std::max(product_error, std::fabs(-fast_product[i] - ax[i]));
            }
            EXPECT_LE(rhs_error, tolerance * rhs_scale);
            EXPECT_LE(product_error, tolerance * product_scale);
            worst[k] = std::max({worst[k], rhs_error / rhs_scale, product_error / product_scale});
        }
    }
    for (int k = 0; k < 3; ++k)
        std::printf("collocation points: tolerance %.0e, largest relative error %.2e\n", kTolerances[k], worst[k]);
}

// The sums at collocation points to long double: each element far from the point (three lengths
// or more) by its series about its midpoint, taken on until the terms are below long double
// round-off, the few near ones by the element kernel, accumulated in long double. The point is
// the true midpoint of its element, the stored one plus its exact offset (exact in long double
// for these disks). The rows are an even sample of the collocation points. The coefficients
// G and H of every (row, element) are kept, so that any boundary values are summed with them.
struct LongDoubleRows {
    std::size_t n = 0;
    std::vector<long double> g, h;  // row r, element j at r·n + j

    std::vector<long double> sums(const std::vector<double>& u, const std::vector<double>& q) const {
        std::vector<long double> phi(g.size() / n, 0.0L);
#pragma omp parallel for
        for (std::size_t r = 0; r < phi.size(); ++r)
            for (std::size_t j = 0; j < n; ++j) phi[r] += g[r * n + j] * q[j] - h[r * n + j] * u[j];
        return phi;
    }
};

LongDoubleRows collocation_rows(const BemProblem& p, const std::vector<std::int32_t>& rows) {
    using C = std::complex<long double>;
    const long double two_pi = 2 * std::numbers::pi_v<long double>;
    LongDoubleRows c;
    c.n = element_count(p);
    c.g.resize(rows.size() * c.n);
    c.h.resize(rows.size() * c.n);
#pragma omp parallel for schedule(dynamic, 4)
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::int32_t i = rows[r];
        const double xp = p.colloc_xy[2 * i], yp = p.colloc_xy[2 * i + 1];
        const double ox = p.colloc_offset_xy[2 * i], oy = p.colloc_offset_xy[2 * i + 1];
        const C z((long double)xp + ox, (long double)yp + oy);
        for (std::int32_t j = 0; j < p.n_elements; ++j) {
            long double& g = c.g[r * c.n + std::size_t(j)];
            long double& h = c.h[r * c.n + std::size_t(j)];
            const baseline::ElementEnds e = baseline::element_ends(p, j);
            const C a(e.x1, e.y1), b(e.x2, e.y2), n(e.nx, e.ny);
            const long double length = std::abs(b - a);
            const C m = (a + b) / 2.0L, tau = (b - a) / length;
            if (std::abs(z - m) < 3 * length) {
                const auto gf = baseline::element_influence(baseline::Lanes1{xp}, baseline::Lanes1{yp},
                                                            baseline::Lanes1{ox}, baseline::Lanes1{oy}, e);
                g = gf.g.v;
                h = i == j ? 0.5 : gf.f.v;
                continue;
            }
            // |ρ| ≤ 1/6: forty terms leave less than 10^-31.
            const C rho = (length / 2) * tau / (z - m);
            C log_sum = 0, inverse_sum = 1, rho_power = 1;
            for (int k = 2; k <= 40; k += 2) {
                rho_power *= rho * rho;
                log_sum += rho_power / C(k * (k + 1));
                inverse_sum += rho_power / C(k + 1);
            }
            g = -length / two_pi * (std::log(std::abs(z - m)) - log_sum.real());
            h = (n * length / (z - m) * inverse_sum).real() / two_pi;
        }
    }
    return c;
}

// Below 10^-13 the products at collocation points keep improving: against sums in long double
// they stay within their tolerance, for smooth and patternless values on a fine disk and on one
// far from the origin. (The direct double sums themselves differ from the long double ones by
// round-off that grows with N, so they cannot be the reference at these tolerances.)
TEST(BoundarySums, CollocationPointsWithinSmallTolerancesOfLongDoubleSums) {
    if (std::numeric_limits<long double>::digits < 64) GTEST_SKIP() << "long double is no wider than double";
    struct Values {
        std::string name;
        std::function<void(double angle, std::int64_t j, double& u, double& q)> of;
    };
    const std::vector<Values> values = {
        {"smooth flux", [](double t, std::int64_t, double& u, double& q) { u = 0, q = 2 * std::cos(2 * t); }},
        {"constant flux", [](double, std::int64_t, double& u, double& q) { u = 0, q = 1; }},
        {"smooth potential", [](double t, std::int64_t, double& u, double& q) { u = std::cos(2 * t), q = 0; }},
        {"values without pattern", [](double, std::int64_t j, double& u, double& q) { u = value_of(j, 0.3), q = value_of(j, 0.7); }},
    };
    const std::vector<std::pair<std::string, Point>> centres = {{"disk", {0, 0}}, {"disk offset by 10^6", {1e6, 1e6}}};
    constexpr double kSmallTolerances[] = {1e-13, 1e-14};
    double worst[2] = {0, 0};
    for (const auto& [shape, centre] : centres) {
        BemProblem p = boundary_of({circle(4096, 1.0, centre)}, {});
        const std::int32_t n = p.n_elements;
        std::vector<std::int32_t> rows;
        for (std::int32_t i = 0; i < n; i += 8) rows.push_back(i);
        const LongDoubleRows long_double_rows = collocation_rows(p, rows);
        for (const Values& v : values) {
            SCOPED_TRACE(shape + ", " + v.name);
            std::vector<double> u(static_cast<std::size_t>(n)), q(static_cast<std::size_t>(n));
            for (std::int32_t j = 0; j < n; ++j)
                v.of(std::atan2(p.colloc_xy[2 * j + 1] - centre.y, p.colloc_xy[2 * j] - centre.x), j, u[std::size_t(j)],
                     q[std::size_t(j)]);
            const std::vector<long double> reference = long_double_rows.sums(u, q);
            const double scale = scale_of(p, p.colloc_xy.data(), n, true, u, q);
            ASSERT_GT(scale, 0.0);
            for (int k = 0; k < 2; ++k) {
                const double tolerance = kSmallTolerances[k];
                SCOPED_TRACE(testing::Message() << "tolerance " << tolerance);
                const auto plan = plan_boundary_sums(p, p.colloc_xy.data(), n, TargetKind::collocation_points, tolerance);
                std::vector<double> out(static_cast<std::size_t>(n));
                apply_boundary_sums(*plan, u.data(), q.data(), out.data());
                double error = 0;
                for (std::size_t r = 0; r < rows.size(); ++r)
                    error = std::max(error, double(std::fabs(out[std::size_t(rows[r])] - reference[r])));
                EXPECT_LE(error, tolerance * scale);
                worst[k] = std::max(worst[k], error / scale);
            }
        }
    }
    for (int k = 0; k < 2; ++k)
        std::printf("collocation points against long double: tolerance %.0e, largest relative error %.2e\n",
                    kSmallTolerances[k], worst[k]);
}

// u only, q only, neither: a missing array counts as zero; and the sum of F seen from a point
// inside a closed boundary is −1 and outside 0, and that sum is −apply(u = 1, q = none).
TEST(BoundarySums, MissingValuesCountAsZero) {
    BemProblem p = boundary_of({circle(2000, 1.0)}, {{0.1, 0.2}, {0.9, 0.0}, {-0.3, 0.9}, {1.5, 0.0}, {0.0, -3.0}});
    const auto plan = plan_boundary_sums(p, p.field_xy.data(), p.n_field_points, TargetKind::field_points, 1e-12);
    const std::vector<double> ones(std::size_t(p.n_elements), 1.0);
    std::vector<double> winding(5), none(5, 7.0);
    apply_boundary_sums(*plan, ones.data(), nullptr, winding.data());
    apply_boundary_sums(*plan, nullptr, nullptr, none.data());
    const double sum_of_f[] = {-1, -1, -1, 0, 0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(-winding[std::size_t(i)], sum_of_f[i], 1e-11) << "point " << i;
        EXPECT_EQ(none[std::size_t(i)], 0.0) << "point " << i;
    }
}

// The same sums bit for bit whatever the number of threads; the same to round-off at every lane
// width of the near-field kernel, with the targets in every lane position.
TEST(BoundarySums, ThreadCountsGiveTheSameBitsAndLaneWidthsAgree) {
    BemProblem p = boundary_of({circle(3001, 1.0)}, {});
    BemProblem q_problem = boundary_of({circle(3001, 1.0)}, near_boundary(p));
    const std::vector<double> u = potentials(q_problem), q = copy_of(q_problem.solution);
    const auto plan = plan_boundary_sums(q_problem, q_problem.field_xy.data(), q_problem.n_field_points,
                                         TargetKind::field_points, 1e-10);
    const std::size_t m = std::size_t(q_problem.n_field_points);
    const auto run = [&] {
        std::vector<double> out(m);
        apply_boundary_sums(*plan, u.data(), q.data(), out.data());
        return out;
    };
    ASSERT_TRUE(force_lane_width(1));
    omp_set_num_threads(1);
    const std::vector<double> reference = run();
    for (int width : {1, 2, 4}) {
        if (!force_lane_width(width)) continue;
        omp_set_num_threads(1);
        const std::vector<double> one_thread = run();
        for (int threads : {2, std::max(3, omp_get_num_procs())}) {
            SCOPED_TRACE(testing::Message() << width << " lanes, " << threads << " threads");
            omp_set_num_threads(threads);
            const std::vector<double> many = run();
            for (std::size_t i = 0; i < m; ++i) {
                ASSERT_EQ(many[i], one_thread[i]) << "target " << i;
                ASSERT_NEAR(many[i], reference[i], 1e-14) << "target " << i;
            }
        }
    }
    force_lane_width(0);
    omp_set_num_threads(omp_get_num_procs());
}

// The sums that take chosen terms: against the matrix's own entries, each element with its own
// terms (G alone, H alone, both, neither), and with the near field's entries kept the same bits
// at every lane width and thread count, kept with one team and applied with another. The values
// of a term not taken are read as zero, in the near field and the far field alike.
TEST(BoundarySums, ChosenTermsAndKeptEntriesGiveTheMatrixProductToTheBit) {
    BemProblem p = boundary_of(plate_with_holes(), {});
    const std::size_t n = std::size_t(p.n_elements);
    std::vector<std::uint8_t> takes(n);
    std::vector<double> u(n), q(n), u_taken(n, 0.0), q_taken(n, 0.0);
    for (std::size_t j = 0; j < n; ++j) {
        takes[j] = std::uint8_t(j % 4);  // neither, G, H, both
        u[j] = value_of(std::int64_t(j), 0.1);
        q[j] = value_of(std::int64_t(j), 0.2);
        if (takes[j] & kTakesH) u_taken[j] = u[j];
        if (takes[j] & kTakesG) q_taken[j] = q[j];
    }
    // The reference: the dense passes' G and H of every pair, summed in long double.
    std::vector<long double> reference(n, 0.0L);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            const auto gf = baseline::element_influence(
                baseline::Lanes1{p.colloc_xy[2 * i]}, baseline::Lanes1{p.colloc_xy[2 * i + 1]},
                baseline::Lanes1{p.colloc_offset_xy[2 * i]}, baseline::Lanes1{p.colloc_offset_xy[2 * i + 1]},
                baseline::element_ends(p, std::int32_t(j)));
            const double h = i == j ? 0.5 : gf.f.v;
            reference[i] += (long double)gf.g.v * q_taken[j] - (long double)h * u_taken[j];
        }
    const double scale = scale_of(p, p.colloc_xy.data(), p.n_elements, true, u_taken, q_taken);
    const auto plan = plan_boundary_sums(p, p.colloc_xy.data(), p.n_elements, TargetKind::collocation_points, 1e-13);
    const auto sums = [&](const NearFieldEntries* kept) {
        std::vector<double> out(n);
        apply_boundary_sums(*plan, u.data(), q.data(), takes.data(), out.data(), kept);
        return out;
    };
    omp_set_num_threads(1);
    const std::vector<double> computed = sums(nullptr);
    double error = 0;
    for (std::size_t i = 0; i < n; ++i) error = std::max(error, double(std::fabs(computed[i] - reference[i])));
    EXPECT_LE(error, 1e-13 * scale);
    const auto bits = [](const std::vector<double>& v) {
        std::vector<std::uint64_t> b(v.size());
        std::memcpy(b.data(), v.data(), v.size() * sizeof(double));
        return b;
    };
    for_every_width_and_thread_count([&] {
        const std::vector<double> without = sums(nullptr);
        const int threads = omp_get_max_threads();
        omp_set_num_threads(threads == 1 ? 3 : 1);
        const NearFieldEntriesPtr kept = keep_near_field_entries(*plan, takes.data());
        omp_set_num_threads(threads);
        EXPECT_EQ(bits(sums(kept.get())), bits(without));
        double gap = 0;  // the lane widths agree to round-off
        for (std::size_t i = 0; i < n; ++i) gap = std::max(gap, std::fabs(without[i] - computed[i]));
        EXPECT_LE(gap, 1e-14 * scale);
        std::vector<std::uint8_t> other = takes;
        other[5] ^= kTakesG;
        std::vector<double> out(n);
        EXPECT_THROW(apply_boundary_sums(*plan, u.data(), q.data(), other.data(), out.data(), kept.get()),
                     std::invalid_argument);
    });
    // 8 bytes a (target, element, term) of the near field: here one term a pair on average (none,
    // G, H and both in turn), beside one byte an element and eight a leaf.
    const double pairs = double(boundary_sums_stats(*plan).near_field_element_evaluations);
    const double entries = double(near_field_entries_bytes(*plan, takes.data())) / 8;
    EXPECT_GT(entries, 0.95 * pairs);
    EXPECT_LT(entries, 1.05 * pairs);
}

}  // namespace
}  // namespace bem2d
