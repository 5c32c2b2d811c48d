// Convection conditions (--robin) and open regions (--exterior): the solved boundary values, the
// potential at infinity and the field potentials against exact harmonic functions, converging
// as h² (h^1.5 where two conditions meet), and the fast solve against the dense one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "bem/boundary_phases.h"
#include "fast/fast_phases.h"
#include "results/results_phases.h"
#include "run_harness.h"

namespace bem2d {
namespace {
using namespace testing_support;

constexpr double kPi = std::numbers::pi;
constexpr double kNoPotentialAtInfinity = std::numeric_limits<double>::quiet_NaN();

struct Harmonic {
    std::function<double(double, double)> u;
    std::function<Point(double, double)> gradient;
};

// n nodes on the circle, clockwise (the loop round a body in an open region) or counter-clockwise;
// with uneven, the nodes move by up to a third of an element along it.
std::vector<Point> circle(int n, double radius, Point centre, bool clockwise, bool uneven = false) {
    std::vector<Point> v;
    for (int k = 0; k < n; ++k) {
        double t = 2 * kPi * (k + (uneven ? std::sin(3.0 * k) / 3 : 0.0)) / n;
        if (clockwise) t = -t;
        v.push_back({centre.x + radius * std::cos(t), centre.y + radius * std::sin(t)});
    }
    return v;
}

// u = 1 + Re 1/(z − c) − (Q/2π)·ln|z − c|: bounded with Q = 0, and C = 1 in every case.
Harmonic dipole_and_source(Point c, double q) {
    return {[=](double x, double y) {
                const double dx = x - c.x, dy = y - c.y, r2 = dx * dx + dy * dy;
                return 1.0 + dx / r2 - q / (2 * kPi) * 0.5 * std::log(r2);
            },
            [=](double x, double y) {
                const double dx = x - c.x, dy = y - c.y, r2 = dx * dx + dy * dy;
                return Point{(dy * dy - dx * dx) / (r2 * r2) - q / (2 * kPi) * dx / r2,
                             -2 * dx * dy / (r2 * r2) - q / (2 * kPi) * dy / r2};
            }};
}

// u = 2 − (Q/2π)·ln|z − c|.
Harmonic source(Point c, double q) {
    return {[=](double x, double y) { return 2.0 - q / (2 * kPi) * std::log(std::hypot(x - c.x, y - c.y)); },
            [=](double x, double y) {
                const double dx = x - c.x, dy = y - c.y, r2 = dx * dx + dy * dy;
                return Point{-q / (2 * kPi) * dx / r2, -q / (2 * kPi) * dy / r2};
            }};
}

// Two circles of radius r about (±d, 0) at the potentials 2 (right) and 0 (left): line charges
// at the limiting points ±a, a² = d² − r², u = 1 + ln(|z − a| / |z + a|) / ln ρ with ρ that ratio
// on the right circle; C = 1, and the net fluxes into the two bodies are ∓2π / ln ρ.
struct TwoBodies {
    double d = 1.0, r = 0.5, a = std::sqrt(d * d - r * r), log_rho = std::log((d + r - a) / (d + r + a));
    Harmonic exact() const {
        const double a_ = a, k = 1.0 / log_rho;
        return {[=](double x, double y) {
                    return 1.0 + k * 0.5 * (std::log((x - a_) * (x - a_) + y * y) - std::log((x + a_) * (x + a_) + y * y));
                },
                [=](double x, double y) {
                    const double r1 = (x - a_) * (x - a_) + y * y, r2 = (x + a_) * (x + a_) + y * y;
                    return Point{k * ((x - a_) / r1 - (x + a_) / r2), k * (y / r1 - y / r2)};
                }};
    }
};

Harmonic exp_cos() {
    return {[](double x, double y) { return std::exp(x) * std::cos(y); },
            [](double x, double y) { return Point{std::exp(x) * std::cos(y), -std::exp(x) * std::sin(y)}; }};
}

// The condition of kind 1, 2 or 3 (transfer h) that the exact solution gives an element: its
// potential, its flux along the normal out of the region, or the ambient potential u + q/h of
// q = h·(u∞ − u).
BcRule condition(const Harmonic& e, std::function<double(Point mid)> kind, double h = 0.0) {
    return [=](std::int32_t, Point mid, Point n) {
        const double k = kind(mid), u = e.u(mid.x, mid.y);
        const Point g = e.gradient(mid.x, mid.y);
        const double q = g.x * n.x + g.y * n.y;
        if (k == kPotentialPrescribed) return BoundaryCondition{k, u};
        if (k == kFluxPrescribed) return BoundaryCondition{k, q};
        return BoundaryCondition{k, u + q / h, h};
    };
}

struct Solved {
    int status = 0;
    std::vector<double> solution, field;  // the solution with C last under exterior
};

Solved solve(BemProblem& p, bool fast) {
    const auto folder = scratch_folder("conditions");
    RecordOutput report = RecordOutput::open_file((folder / "report").string());
    RecordOutput console = RecordOutput::open_file((folder / "console").string());
    Solved s;
    if (fast) {
        Warnings warnings{nullptr, {}};
        s.status = solve_boundary_system_fast(p, FastSolveSettings{}, report, console, warnings).status;
        evaluate_field_potentials_fast(p, 1e-10);
    } else {
        assemble_rhs(p);
        assemble_matrix(p);
        s.status = solve_boundary_system(p, report, console).solver_info;
        evaluate_field_potentials(p);
    }
    s.solution = copy_of(p.solution);
    s.field = copy_of(p.field_phi);
    return s;
}

struct Errors {
    double boundary = 0, field = 0, at_infinity = 0;
};

Errors errors(const BemProblem& p, const Solved& s, const Harmonic& e, double c) {
    Errors err;
    for (std::int32_t j = 0; j < p.n_elements; ++j) {
        const double x = p.colloc_xy[2 * j], y = p.colloc_xy[2 * j + 1];
        const Point g = e.gradient(x, y);
        const double exact = p.bc[2 * j] == kPotentialPrescribed ? g.x * p.normal_xy[2 * j] + g.y * p.normal_xy[2 * j + 1]
                                                                 : e.u(x, y);
        err.boundary = std::max(err.boundary, std::fabs(s.solution[j] - exact));
    }
    for (std::int32_t k = 0; k < p.n_field_points; ++k)
        err.field = std::max(err.field, std::fabs(s.field[k] - e.u(p.field_xy[2 * k], p.field_xy[2 * k + 1])));
    if (!std::isnan(c)) err.at_infinity = std::fabs(s.solution[p.n_elements] - c);
    return err;
}

double largest_difference(const std::vector<double>& a, const std::vector<double>& b) {
    double scale = 0, diff = 0;
    for (std::size_t k = 0; k < a.size(); ++k) {
        scale = std::max(scale, std::fabs(a[k]));
        diff = std::max(diff, std::fabs(a[k] - b[k]));
    }
    return diff / scale;
}

const ProblemOptions kExterior{.exterior = true};
const ProblemOptions kRobin{.robin = true};

struct ExactCase {
    const char* name;
    std::function<BemProblem(int n)> make;  // about n elements
    Harmonic exact;
    double c;                  // the potential at infinity, NaN for a bounded region
    double boundary_ratio;     // least error ratio of the boundary values when n doubles
    double largest_error;      // of every measure at 2n
    std::vector<double> net_fluxes = {};  // per loop, exact, where checked
};

std::vector<ExactCase> exact_cases() {
    const Point c{0.3, -0.2};
    const std::vector<Point> around_c = {{2, 1}, {-1.5, 0.7}, {0.3, 1.0}, {0.9, -0.8}, {40, -30}};
    const TwoBodies two;
    const Harmonic dipole = dipole_and_source(c, 0.0), mixed_exterior = dipole_and_source(c, -1.5);
    const Harmonic log_source = source(c, 3.0), between = two.exact(), e = exp_cos();
    const auto upper = [c](Point mid) { return mid.y > c.y ? kPotentialPrescribed : kFluxPrescribed; };
    const std::vector<Point> in_disk = points_in_disk(7, 2.0, 0.7);
    return {
        {"exterior circle, potential all round, u = 1 + Re 1/(z - c)",
         [=](int n) {
             return polygon_problem(circle(n, 0.5, c, true), condition(dipole, [](Point) { return 1.0; }), around_c, kExterior);
         },
         dipole, 1.0, 3.0, 2e-3},
        {"exterior circle, net flux 3, u = 2 - (3/2pi) ln|z - c|",
         [=](int n) {
             ProblemOptions o = kExterior;
             o.net_flux = 3.0;
             return polygon_problem(circle(n, 0.5, c, true), condition(log_source, [](Point) { return 1.0; }), around_c, o);
         },
         log_source, 2.0, 3.0, 2e-3},
        // Capacity 1, the degenerate scale of the bounded region, with elements of uneven length
        // (whose fluxes converge as h only).
        {"exterior unit circle, uneven elements, potential all round",
         [=](int n) {
             return polygon_problem(circle(n, 1.0, c, true, true), condition(dipole, [](Point) { return 1.0; }),
                                    {{2, 1}, {-1.5, 0.7}, {0.3, 1.5}, {40, -30}}, kExterior);
         },
         dipole, 1.0, 1.8, 2e-3},
        {"exterior circle, mixed, heat flowing in (Q = -1.5)",
         [=](int n) {
             ProblemOptions o = kExterior;
             o.net_flux = -1.5;
             return polygon_problem(circle(n, 0.5, c, true), condition(mixed_exterior, upper), around_c, o);
         },
         mixed_exterior, 1.0, 2.5, 5e-3},
        {"two bodies at potentials 2 and 0",
         [=](int n) {
             return loops_problem({circle(n / 2, two.r, {two.d, 0}, true), circle(n / 2, two.r, {-two.d, 0}, true)},
                                  condition(between, [](Point) { return 1.0; }),
                                  {{0, 0}, {0, 1}, {2.5, 0.3}, {-1, 1.2}, {5, 5}}, kExterior);
         },
         between, 1.0, 3.0, 1e-2, {-2 * kPi / two.log_rho, 2 * kPi / two.log_rho}},
        {"disk, convection on the upper half (h = 1.5), potential below",
         [=](int n) {
             return polygon_problem(disk_polygon(n, 2.0),
                                    condition(e, [](Point m) { return m.y > 0 ? kConvection : kPotentialPrescribed; }, 1.5),
                                    in_disk, kRobin);
         },
         e, kNoPotentialAtInfinity, 2.5, 2e-2},
        {"disk, convection all round (h = 2)",
         [=](int n) { return polygon_problem(disk_polygon(n, 2.0), condition(e, [](Point) { return kConvection; }, 2.0), in_disk, kRobin); },
         e, kNoPotentialAtInfinity, 3.0, 5e-3},
        {"exterior circle, convection all round (h = 1)",
         [=](int n) {
             return polygon_problem(circle(n, 0.5, c, true), condition(dipole, [](Point) { return kConvection; }, 1.0), around_c,
                                    {.robin = true, .exterior = true});
         },
         dipole, 1.0, 3.0, 2e-3},
    };
}

TEST(Conditions, ExactSolutionsConvergeAndTheFastSolveAgrees) {
    for (const ExactCase& t : exact_cases()) {
        SCOPED_TRACE(t.name);
        Errors previous;
        for (int n : {128, 256}) {
            SCOPED_TRACE("N = " + std::to_string(n));
            BemProblem dense = t.make(n);
            const Solved d = solve(dense, false);
            ASSERT_EQ(d.status, 0);
            const Errors e = errors(dense, d, t.exact, t.c);
            std::printf("%-64s N = %3d  boundary %.2e  field %.2e  C %.2e\n", t.name, n, e.boundary, e.field, e.at_infinity);
            if (n > 128) {
                EXPECT_GT(previous.boundary / e.boundary, t.boundary_ratio);
                EXPECT_GT(previous.field / e.field, 3.0);
                // C of a symmetric case is exact to round-off.
                if (!std::isnan(t.c) && previous.at_infinity > 1e-12) {
                    EXPECT_GT(previous.at_infinity / e.at_infinity, 3.0);
                }
                EXPECT_LT(std::max({e.boundary, e.field, e.at_infinity}), t.largest_error);
            }
            previous = e;
            if (!t.net_fluxes.empty()) {
                // Σ q·L over each loop; the loops are of n / 2 elements each.
                for (std::size_t loop = 0; loop < t.net_fluxes.size(); ++loop) {
                    double flux = 0;
                    for (std::int32_t j = std::int32_t(loop) * n / 2; j < std::int32_t(loop + 1) * n / 2; ++j) {
                        const double dx = dense.node_xy[2 * (dense.element_nodes[2 * j + 1] - 1)] - dense.node_xy[2 * (dense.element_nodes[2 * j] - 1)];
                        const double dy = dense.node_xy[2 * (dense.element_nodes[2 * j + 1] - 1) + 1] - dense.node_xy[2 * (dense.element_nodes[2 * j] - 1) + 1];
                        flux += d.solution[j] * std::hypot(dx, dy);
                    }
                    EXPECT_NEAR(flux, t.net_fluxes[loop], 2e-2 * std::fabs(t.net_fluxes[loop])) << "loop " << loop + 1;
                }
            }
            BemProblem fast = t.make(n);
            const Solved f = solve(fast, true);
            EXPECT_EQ(f.status, 0);
            EXPECT_LT(largest_difference(d.solution, f.solution), 1e-8);
            EXPECT_LT(largest_difference(d.field, f.field), 1e-8);
        }
    }
}

// h = 0 is an insulated element, whatever the ambient potential: the same system and values.
TEST(Conditions, NoTransferIsAnInsulatedElement) {
    const Harmonic e = exp_cos();
    const auto kinds = [](double insulated_kind) {
        return [insulated_kind](Point m) { return m.x > 1.0 ? insulated_kind : kPotentialPrescribed; };
    };
    const BcRule insulated = [&](std::int32_t i, Point mid, Point n) {
        BoundaryCondition b = condition(e, kinds(kFluxPrescribed))(i, mid, n);
        if (b.kind == kFluxPrescribed) b.value = 0.0;
        return b;
    };
    const BcRule no_transfer = [&](std::int32_t i, Point mid, Point n) {
        BoundaryCondition b = condition(e, kinds(kPotentialPrescribed))(i, mid, n);
        return mid.x > 1.0 ? BoundaryCondition{kConvection, -7.5, 0.0} : b;
    };
    const std::vector<Point> field = points_in_disk(7, 2.0, 0.8);
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast" : "dense");
        BemProblem a = polygon_problem(disk_polygon(200, 2.0), insulated, field, kRobin);
        BemProblem b = polygon_problem(disk_polygon(200, 2.0), no_transfer, field, kRobin);
        const Solved sa = solve(a, fast), sb = solve(b, fast);
        EXPECT_EQ(sa.solution, sb.solution);
        EXPECT_EQ(sa.field, sb.field);
    }
}

}  // namespace
}  // namespace bem2d
