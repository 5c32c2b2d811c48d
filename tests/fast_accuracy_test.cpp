// The fast solve's promise: at every tolerance T from 1e-2 to 1e-13 its boundary values are
// within T of the exact solution of the collocation system, relative to the largest, or its
// status says they may not be. The reference is the dense system solved by LU and refined with
// residuals in long double, on meshes where the promise is hardest to keep: elements graded to
// 1e-7 of the longest towards corners, two loops a hundredth of an element apart, a disk at its
// logarithmic capacity, and a plain disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <vector>

#include "bem/boundary_phases.h"
#include "dense_reference.h"
#include "fast/fast_phases.h"
#include "test_problems.h"

namespace bem2d {
namespace {
using namespace testing_support;

// The sides through the corners, each of per_side elements whose lengths grow by `grade` per
// element away from both of its corners.
std::vector<Point> graded_polygon(const std::vector<Point>& corners, int per_side, double grade) {
    std::vector<Point> v;
    for (std::size_t s = 0; s < corners.size(); ++s) {
        const Point a = corners[s], b = corners[(s + 1) % corners.size()];
        std::vector<double> at{0.0};
        for (int k = 0; k < per_side; ++k) at.push_back(at.back() + std::pow(grade, std::min(k, per_side - 1 - k)));
        for (int k = 0; k < per_side; ++k) {
            const double t = at[k] / at.back();
            v.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
        }
    }
    return v;
}

// u = eˣ cos y: its potential on the elements `potential` picks, its flux on the others.
BcRule exp_cos_where(std::function<bool(Point)> potential) {
    return [potential](std::int32_t, Point mid, Point n) {
        const double e = std::exp(mid.x);
        if (potential(mid)) return BoundaryCondition{1.0, e * std::cos(mid.y)};
        return BoundaryCondition{2.0, e * std::cos(mid.y) * n.x - e * std::sin(mid.y) * n.y};
    };
}

// Two unit squares side by side, gap apart, element i of each loop from its vertex i to i + 1.
BemProblem two_squares(int per_side, double gap) {
    const std::vector<Point> left = graded_polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, per_side, 1.0);
    const std::vector<Point> right = graded_polygon({{1 + gap, 0}, {2 + gap, 0}, {2 + gap, 1}, {1 + gap, 1}}, per_side, 1.0);
    std::vector<Point> all = left;
    all.insert(all.end(), right.begin(), right.end());
    const BcRule bc = exp_cos_where([](Point mid) { return std::fmod(3 * mid.x + 7 * mid.y, 1.0) < 0.7; });
    BemProblem p = polygon_problem(all, bc);
    const std::int32_t n = std::int32_t(left.size());
    for (std::int32_t loop = 0; loop < 2; ++loop)
        for (std::int32_t i = 0; i < n; ++i) {
            p.element_nodes[2 * (loop * n + i)] = loop * n + i + 1;
            p.element_nodes[2 * (loop * n + i) + 1] = loop * n + (i + 1) % n + 1;
        }
    discretise_boundary(p);
    for (std::int32_t i = 0; i < p.n_elements; ++i) {
        const BoundaryCondition c = bc(i, {p.colloc_xy[2 * i], p.colloc_xy[2 * i + 1]}, {p.normal_xy[2 * i], p.normal_xy[2 * i + 1]});
        p.bc[2 * i] = c.kind;
        p.bc[2 * i + 1] = c.value;
    }
    return p;
}

TEST(FastAccuracy, WithinTheToleranceOrSaysItIsNot) {
    struct Case {
        const char* name;
        std::function<BemProblem()> make;
    };
    const auto on_left_and_bottom = [](Point mid) { return mid.x < 0.999 && mid.y < 0.999; };
    const Case cases[] = {
        // Elements of 6.4e-8 to 0.065: the fluxes of the smallest, whose columns are 10⁶ times
        // smaller than the largest, were 201 T off at T = 1e-6, reported as reached.
        {"rectangle graded 1.15, 800, flux on two sides",
         [&] { return polygon_problem(graded_polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 200, 1.15), exp_cos_where(on_left_and_bottom)); }},
        {"L-shape graded 1.2, 960, mixed", [] {
             const auto potential = [](Point mid) { return !(mid.x > 1.999 || (mid.y > 0.999 && mid.y < 1.001) || (mid.x > 0.999 && mid.x < 1.001)); };
             return polygon_problem(graded_polygon({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, 160, 1.2),
                                    exp_cos_where(potential));
         }},
        {"rectangle graded 1.5, 240, potential", [] {
             return polygon_problem(graded_polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 60, 1.5), exp_cos_where([](Point) { return true; }));
         }},
        {"two squares 1/100 element apart, 800, mixed", [] { return two_squares(100, 0.01 / 100); }},
        // Its logarithmic capacity: the condition 1.6e5 against the rule's 2048 made the
        // right-hand side's round-off 71 T at T = 1e-10, the iterations converged.
        {"disk of radius 1, 2048, Re z^12, mixed", [] {
             return polygon_problem(disk_polygon(2048, 1.0), [](std::int32_t, Point mid, Point n) {
                 const std::complex<double> z(mid.x, mid.y), dz = 12.0 * std::pow(z, 11);
                 if (mid.y > 0) return BoundaryCondition{1.0, std::pow(z, 12).real()};
                 return BoundaryCondition{2.0, dz.real() * n.x - dz.imag() * n.y};
             });
         }},
        {"disk 1000, mixed", [] {
             return polygon_problem(disk_polygon(1000, 2.0), exp_cos_where([](Point mid) { return mid.y > 0; }));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BemProblem dense = c.make();
        const std::vector<double> reference = refined_dense_solution(dense).refined;
        for (double tolerance = 1e-2; tolerance > 5e-14; tolerance /= 10) {
            SCOPED_TRACE(tolerance);
            BemProblem p = c.make();
            FastSolveSettings settings;
            settings.tolerance = tolerance;
            const FastSolveReport r = solve_to_tolerance(p, settings);
            const double error = relative_error(p.solution.data(), reference);
            std::printf("%-46s T = %.0e: error %.1e, estimate %.1e, reachable %.1e, status %d\n", c.name, tolerance, error,
                        r.gmres.error_estimate, r.reachable, r.status);
            if (r.status == 0) {
                EXPECT_LE(error, tolerance);
            }
            // Not a rule that gives up: these meshes reach 1e-5 (their least reachable is 1.7e-6).
            if (tolerance >= 1e-5) {
                EXPECT_EQ(r.status, 0);
            }
        }
    }
}

}  // namespace
}  // namespace bem2d
