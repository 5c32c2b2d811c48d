// Problems built in memory for the tests: closed polygons with given boundary conditions.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <vector>

#include "bem/boundary_phases.h"
#include "core/bem_problem.h"

namespace bem2d::testing_support {

struct Point {
    double x, y;
};

// Closed loops through their vertices in order, element i of a loop from its vertex i to vertex
// i + 1, each element with the kind code, value and (under options.robin) transfer coefficient
// that bc_of gives its midpoint and outward normal; the matrix is created as `matrix` says
// (none for a caller that only writes the problem out).
struct BoundaryCondition {
    double kind, value, transfer = 0.0;
};
using BcRule = std::function<BoundaryCondition(std::int32_t element, Point mid, Point normal)>;

inline BemProblem loops_problem(const std::vector<std::vector<Point>>& loops, const BcRule& bc_of,
                                const std::vector<Point>& field_points = {}, const ProblemOptions& options = {},
                                MatrixStorage matrix = MatrixStorage::in_problem) {
    BemProblem p;
    p.title.fill(' ');
    p.options = options;
    for (const auto& loop : loops) p.n_elements += std::int32_t(loop.size());
    p.n_field_points = std::int32_t(field_points.size());
    allocate_problem_arrays(p, matrix);
    std::int32_t first = 0;
    for (const auto& loop : loops) {
        const std::int32_t n = std::int32_t(loop.size());
        for (std::int32_t i = 0; i < n; ++i) {
            p.node_xy[2 * (first + i)] = loop[i].x;
            p.node_xy[2 * (first + i) + 1] = loop[i].y;
            p.element_nodes[2 * (first + i)] = first + i + 1;
            p.element_nodes[2 * (first + i) + 1] = first + (i + 1) % n + 1;
        }
        first += n;
    }
    for (std::size_t k = 0; k < field_points.size(); ++k) {
        p.field_xy[2 * k] = field_points[k].x;
        p.field_xy[2 * k + 1] = field_points[k].y;
    }
    discretise_boundary(p);
    for (std::int32_t i = 0; i < p.n_elements; ++i) {
        const BoundaryCondition c = bc_of(i, {p.colloc_xy[2 * i], p.colloc_xy[2 * i + 1]},
                                          {p.normal_xy[2 * i], p.normal_xy[2 * i + 1]});
        p.bc[2 * i] = c.kind;
        p.bc[2 * i + 1] = c.value;
        if (options.robin) p.transfer[i] = c.transfer;
    }
    return p;
}

inline BemProblem polygon_problem(const std::vector<Point>& vertices, const BcRule& bc_of,
                                  const std::vector<Point>& field_points = {}, const ProblemOptions& options = {},
                                  MatrixStorage matrix = MatrixStorage::in_problem) {
    return loops_problem({vertices}, bc_of, field_points, options, matrix);
}

// A regular polygon of n vertices on the circle of the given radius, counter-clockwise.
inline std::vector<Point> disk_polygon(int n, double radius, Point centre = {0, 0}) {
    std::vector<Point> v;
    for (int k = 0; k < n; ++k) {
        const double t = 2 * std::numbers::pi * k / n;
        v.push_back({centre.x + radius * std::cos(t), centre.y + radius * std::sin(t)});
    }
    return v;
}

// The unit square cut into per_side equal elements per side, counter-clockwise from (0, 0).
inline std::vector<Point> unit_square(int per_side) {
    std::vector<Point> v;
    const Point corners[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int side = 0; side < 4; ++side) {
        const Point a = corners[side], b = corners[(side + 1) % 4];
        for (int k = 0; k < per_side; ++k) {
            const double t = double(k) / per_side;
            v.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
        }
    }
    return v;
}

// Grid points strictly inside the disk of the given radius, at most fraction·radius from its centre.
inline std::vector<Point> points_in_disk(int per_axis, double radius, double fraction) {
    std::vector<Point> pts;
    for (int a = 0; a < per_axis; ++a)
        for (int b = 0; b < per_axis; ++b) {
            const double x = radius * (-1 + 2.0 * (a + 0.5) / per_axis);
            const double y = radius * (-1 + 2.0 * (b + 0.5) / per_axis);
            if (std::hypot(x, y) <= fraction * radius) pts.push_back({x, y});
        }
    return pts;
}

// A harmonic function and its gradient, named for a test's trace.
struct Harmonic {
    const char* name;
    double (*u)(double x, double y);
    Point (*gradient)(double x, double y);
};

inline const Harmonic kSaddle = {"x^2 - y^2", [](double x, double y) { return x * x - y * y; },
                                 [](double x, double y) { return Point{2 * x, -2 * y}; }};
inline const Harmonic kExpCos = {
    "exp(x) cos(y)", [](double x, double y) { return std::exp(x) * std::cos(y); },
    [](double x, double y) { return Point{std::exp(x) * std::cos(y), -std::exp(x) * std::sin(y)}; }};

inline std::vector<double> copy_of(const ProblemArray<double>& a) {
    return std::vector<double>(a.data(), a.data() + a.size());
}

}  // namespace bem2d::testing_support
