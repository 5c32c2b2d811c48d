// The gradient of the potential at field points: the exact derivative of the interior formula
// (against difference quotients of the potential itself), converging to exact harmonic
// gradients, the same at every lane width and thread count, and the fast sums against the
// dense pass.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bem/assembly_dispatch.h"
#include "bem/boundary_phases.h"
#include "every_width.h"
#include "results/results_phases.h"
#include "run_harness.h"

namespace bem2d {
namespace {
using namespace testing_support;

// The boundary values of u on a polygon: the potential where `potential_here` says so, else the
// flux, each from u at the collocation point.
BemProblem problem_of(const std::vector<Point>& vertices, const Harmonic& h, const std::vector<Point>& field,
                      bool (*potential_here)(Point mid)) {
    return polygon_problem(vertices, [&](std::int32_t, Point mid, Point normal) {
        if (potential_here(mid)) return BoundaryCondition{1.0, h.u(mid.x, mid.y)};
        const Point g = h.gradient(mid.x, mid.y);
        return BoundaryCondition{2.0, g.x * normal.x + g.y * normal.y};
    }, field);
}

bool everywhere(Point) { return true; }
bool upper_half(Point mid) { return mid.y >= 0; }

FieldGradient gradient_of(BemProblem& p) {
    FieldGradient g = create_field_gradient(p);
    evaluate_field_potentials(p, &g);
    return g;
}

double largest_magnitude(const ProblemArray<double>& a) {
    double m = 0;
    for (std::size_t k = 0; k < a.size(); ++k) m = std::max(m, std::fabs(a[k]));
    return m;
}

// Constant elements converge as h² at points a fixed distance inside a smooth boundary, and so
// does the derivative of the formula there.
TEST(FieldGradient, ConvergesToExactGradientsAtOrderTwo) {
    struct Case {
        const char* name;
        Harmonic h;
        std::function<std::vector<Point>(int level)> boundary;
        std::vector<Point> field;
        bool (*potential_here)(Point);
    };
    const std::vector<Point> in_disk = points_in_disk(9, 2.0, 0.6);
    const std::vector<Point> in_square = {{0.5, 0.5}, {0.3, 0.7}, {0.7, 0.3}, {0.35, 0.4}, {0.6, 0.65}};
    const Case cases[] = {
        {"disk, potential all round", kSaddle, [](int level) { return disk_polygon(64 << level, 2.0); }, in_disk, everywhere},
        {"disk, potential above, flux below", kExpCos, [](int level) { return disk_polygon(64 << level, 2.0); }, in_disk,
         upper_half},
        {"unit square, potential all round", kExpCos, [](int level) { return unit_square(16 << level); }, in_square,
         everywhere},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", u = " + c.h.name);
        double previous = 0;
        for (int level = 0; level < 4; ++level) {
            BemProblem p = problem_of(c.boundary(level), c.h, c.field, c.potential_here);
            solve_densely(p);
            const FieldGradient g = gradient_of(p);
            double error = 0;
            for (std::size_t k = 0; k < c.field.size(); ++k) {
                const Point exact = c.h.gradient(c.field[k].x, c.field[k].y);
                error = std::max({error, std::fabs(g.xy[2 * k] - exact.x), std::fabs(g.xy[2 * k + 1] - exact.y)});
            }
            std::printf("%-36s N = %4d: largest gradient error %.3e", c.name, p.n_elements, error);
            if (level > 0) {
                const double order = std::log2(previous / error);
                std::printf(", order %.2f", order);
                EXPECT_GE(order, 1.8) << "N = " << p.n_elements;
            }
            std::printf("\n");
            previous = error;
        }
        EXPECT_LT(previous, 2e-4);
    }
}

// ∂φ/∂x and ∂φ/∂y against fourth-order central differences of φ itself, from the same pass, at
// points from the middle of the region to a hundredth of an element length from the boundary,
// facing midpoints and nodes: the gradient is the derivative of the program's own formula.
TEST(FieldGradient, IsTheDerivativeOfTheInteriorFormula) {
    const std::vector<Point> vertices = disk_polygon(203, 2.0);
    const double length = std::hypot(vertices[1].x - vertices[0].x, vertices[1].y - vertices[0].y);
    std::vector<Point> points = {{0, 0}, {0.7, -0.4}, {-1.2, 0.9}};
    std::vector<double> distance = {1.0, 1.0, 0.5};
    for (const double fraction : {1.0, 0.1, 0.01}) {
        for (const int k : {5, 77}) {
            // Inside, facing the midpoint of element k and facing its first node.
            const Point a = vertices[std::size_t(k)], b = vertices[std::size_t(k + 1)];
            const Point mid = {(a.x + b.x) / 2, (a.y + b.y) / 2};
            for (const Point at : {mid, a}) {
                const double r = std::hypot(at.x, at.y), inward = fraction * length;
                points.push_back({at.x * (1 - inward / r), at.y * (1 - inward / r)});
                distance.push_back(inward);
            }
        }
    }
    // Each point, then its four neighbours on each axis at ±h, ±2h.
    std::vector<Point> field;
    std::vector<double> steps;
    for (std::size_t k = 0; k < points.size(); ++k) {
        const double h = 1e-2 * distance[k];
        steps.push_back(h);
        field.push_back(points[k]);
        for (const double s : {h, -h, 2 * h, -2 * h}) field.push_back({points[k].x + s, points[k].y});
        for (const double s : {h, -h, 2 * h, -2 * h}) field.push_back({points[k].x, points[k].y + s});
    }
    BemProblem p = problem_of(vertices, kExpCos, field, upper_half);
    solve_densely(p);
    const FieldGradient g = gradient_of(p);
    double worst = 0;
    for (std::size_t k = 0; k < points.size(); ++k) {
        const std::size_t at = 9 * k;
        auto quotient = [&](std::size_t first) {
            const double* phi = p.field_phi.data() + at + first;
            return (8 * (phi[0] - phi[1]) - (phi[2] - phi[3])) / (12 * steps[k]);
        };
        const double gx = g.xy[2 * at], gy = g.xy[2 * at + 1];
        const double size = std::hypot(gx, gy);
        SCOPED_TRACE(testing::Message() << "point (" << points[k].x << ", " << points[k].y << "), " << distance[k] / length
                                        << " element lengths inside");
        const double error = std::max(std::fabs(quotient(1) - gx), std::fabs(quotient(5) - gy)) / size;
        EXPECT_LE(error, 1e-7) << "gradient (" << gx << ", " << gy << ")";
        worst = std::max(worst, error);
    }
    std::printf("gradient against difference quotients of the potential: largest relative difference %.2e\n", worst);
}

// Every width and position of the lanes and any number of threads give the same gradient to
// round-off, and the potentials of a pass with the gradient are those of a pass without, bit
// for bit (the point counts leave odd points at both ends of the threads' blocks).
TEST(FieldGradient, LaneWidthsAndThreadCountsAgree) {
    BemProblem p = problem_of(disk_polygon(131, 2.0), kExpCos, points_in_disk(37, 2.0, 0.99), upper_half);
    solve_densely(p);
    ASSERT_TRUE(force_lane_width(1));
    omp_set_num_threads(1);
    const FieldGradient reference = gradient_of(p);
    const double scale = largest_magnitude(reference.xy);
    for_every_width_and_thread_count([&] {
        evaluate_field_potentials(p);
        const std::vector<double> plain = copy_of(p.field_phi);
        const FieldGradient g = gradient_of(p);
        ASSERT_EQ(std::memcmp(plain.data(), p.field_phi.data(), plain.size() * sizeof(double)), 0);
        for (std::size_t k = 0; k < g.xy.size(); ++k) ASSERT_NEAR(g.xy[k], reference.xy[k], 1e-14 * scale) << k;
    });
}

// The fast sums' gradient (the near field's exact integrals, the far field's local expansions
// differentiated) against the dense pass, to 1e-8 of the largest value, with points on grids,
// near the boundary and far from it.
TEST(FieldGradient, FastSumsAgreeWithTheDensePass) {
    struct Case {
        const char* name;
        std::vector<Point> vertices;
        Harmonic h;
        bool (*potential_here)(Point);
        std::vector<Point> field;
    };
    std::vector<Point> around_disk = points_in_disk(61, 2.0, 0.999);
    for (int k = 0; k < 400; ++k) {
        const double t = 0.0157 * k;
        around_disk.push_back({1.998 * std::cos(t), 1.998 * std::sin(t)});  // a hundredth of an element inside
    }
    std::vector<Point> in_square;
    for (int a = 0; a < 50; ++a)
        for (int b = 0; b < 50; ++b) in_square.push_back({0.001 + 0.998 * a / 49, 0.001 + 0.998 * b / 49});
    in_square.push_back({1e3, 1e3});  // far from the boundary: only expansions
    const Case cases[] = {
        {"disk 3001, mixed", disk_polygon(3001, 2.0), kExpCos, upper_half, around_disk},
        {"unit square 4x500, potential", unit_square(500), kSaddle, everywhere, in_square},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BemProblem p = problem_of(c.vertices, c.h, c.field, c.potential_here);
        solve_densely(p);
        const FieldGradient dense = gradient_of(p);
        const std::vector<double> dense_phi = copy_of(p.field_phi);
        for (const double tolerance : {1e-6, 1e-10}) {
            SCOPED_TRACE(testing::Message() << "tolerance " << tolerance);
            FieldGradient fast = create_field_gradient(p);
            evaluate_field_potentials_fast(p, tolerance, &fast);
            const std::vector<double> fast_phi = copy_of(p.field_phi);
            evaluate_field_potentials_fast(p, tolerance);
            ASSERT_EQ(std::memcmp(fast_phi.data(), p.field_phi.data(), fast_phi.size() * sizeof(double)), 0)
                << "the potentials change with the gradient";
            double difference = 0;
            for (std::size_t k = 0; k < fast.xy.size(); ++k) difference = std::max(difference, std::fabs(fast.xy[k] - dense.xy[k]));
            const double relative = difference / largest_magnitude(dense.xy);
            std::printf("%-30s tolerance %.0e: fast gradient within %.2e of the dense one\n", c.name, tolerance, relative);
            EXPECT_LE(relative, tolerance <= 1e-10 ? 1e-8 : 100 * tolerance);
        }
    }
}

// A point on a node has no potential (NaN): its gradient fields are not finite either, on both
// paths; the other points keep finite values.
TEST(FieldGradient, NotFiniteOnANode) {
    BemProblem p = problem_of(unit_square(4), kSaddle, {{0.25, 0.5}, {0.5, 0.0}, {1, 1}, {0.75, 0.5}}, everywhere);
    solve_densely(p);
    FieldGradient dense = gradient_of(p);
    FieldGradient fast = create_field_gradient(p);
    evaluate_field_potentials_fast(p, 1e-10, &fast);
    for (const FieldGradient* g : {&dense, &fast})
        for (std::size_t k = 0; k < 4; ++k) {
            SCOPED_TRACE(testing::Message() << (g == &dense ? "dense" : "fast") << ", point " << k + 1);
            const bool on_node = k == 1 || k == 2;
            EXPECT_EQ(std::isfinite(g->xy[2 * k]), !on_node) << g->xy[2 * k];
            EXPECT_EQ(std::isfinite(g->xy[2 * k + 1]), !on_node) << g->xy[2 * k + 1];
        }
}

}  // namespace
}  // namespace bem2d
