/*
 * Builds closed polygons as vertex lists and turns them into a boundary-element record. The shape
 * builders emit each vertex once and leave the closing edge implicit; loops_problem adds it when
 * it numbers the elements. Direction is carried by vertex order alone, as loops_problem does not
 * read the hole flag.
 */
#include "bench_loops.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "bem/boundary_phases.h"

namespace bem2d::bench {

Loop circle(std::int64_t n, double radius, double cx, double cy, bool hole) {
    Loop l{{}, hole};
    for (std::int64_t k = 0; k < n; ++k) {
        // A hole counts down from n to 1, so it turns clockwise from the same starting point: n =
        // 4 gives 2π, 3π/2, π, π/2.
        const double t = 2 * std::numbers::pi * double(hole ? n - k : k) / double(n);
        l.xy.push_back(cx + radius * std::cos(t));
        l.xy.push_back(cy + radius * std::sin(t));
    }
    return l;
}

Loop square(std::int64_t per_side, double side) {
    Loop l{{}, false};
    // The first corner is repeated so that the last side can read corner s + 1.
    const double corners[5][2] = {{0, 0}, {side, 0}, {side, side}, {0, side}, {0, 0}};
    for (int s = 0; s < 4; ++s)
        for (std::int64_t k = 0; k < per_side; ++k) {
            const double t = double(k) / double(per_side);
            l.xy.push_back(corners[s][0] + t * (corners[s + 1][0] - corners[s][0]));
            l.xy.push_back(corners[s][1] + t * (corners[s + 1][1] - corners[s][1]));
        }
    return l;
}

std::vector<Loop> plate_loops(std::int64_t n, int holes_per_side, double hole_radius) {
    const double side = holes_per_side, holes = double(holes_per_side) * holes_per_side;
    const double perimeter = 4 * side + holes * 2 * std::numbers::pi * hole_radius;
    const std::int64_t per_hole =
        std::max<std::int64_t>(8, std::llround(double(n) * 2 * std::numbers::pi * hole_radius / perimeter));
    // The square takes what the holes leave, at least one element a side, so small n is exceeded:
    // n = 100 with 10 × 10 holes of radius 0.3 gives 800 + 4 elements.
    const std::int64_t per_side = std::max<std::int64_t>(1, (n - std::int64_t(holes) * per_hole) / 4);
    std::vector<Loop> loops = {square(per_side, side)};
    for (int a = 0; a < holes_per_side; ++a)
        for (int b = 0; b < holes_per_side; ++b) loops.push_back(circle(per_hole, hole_radius, a + 0.5, b + 0.5, true));
    return loops;
}

std::vector<double> plate_field_points(std::int64_t m, int holes_per_side, double hole_radius) {
    const double side = holes_per_side;
    const auto radical_inverse = [](std::int64_t i, int base) {
        double f = 1, r = 0;
        // Mirrors the digits of i about the point: 6 is 110 in base 2 and gives 0/2 + 1/4 + 1/8 =
        // 0.375.
        for (; i > 0; i /= base) r += (f /= base) * double(i % base);
        return r;
    };
    std::vector<double> field;
    for (std::int64_t i = 1; std::int64_t(field.size()) < 2 * m; ++i) {
        const double x = side * radical_inverse(i, 2), y = side * radical_inverse(i, 3);
        // Distance to the centre of the point's own unit cell; the slight margin also drops points
        // on the rim.
        if (std::hypot(x - std::floor(x) - 0.5, y - std::floor(y) - 0.5) <= hole_radius * 1.0001) continue;
        field.push_back(x);
        field.push_back(y);
    }
    return field;
}

BemProblem loops_problem(const std::vector<Loop>& loops, const std::vector<double>& field_xy, MatrixStorage matrix) {
    BemProblem p;
    p.title.fill(' ');
    std::int64_t n = 0;
    for (const Loop& l : loops) n += std::int64_t(l.xy.size() / 2);
    p.n_elements = std::int32_t(n);
    p.n_field_points = std::int32_t(field_xy.size() / 2);
    allocate_problem_arrays(p, matrix);
    std::copy(field_xy.begin(), field_xy.end(), p.field_xy.data());
    std::int64_t node = 0;
    for (const Loop& l : loops) {
        const std::int64_t first = node, count = std::int64_t(l.xy.size() / 2);
        for (std::int64_t k = 0; k < count; ++k, ++node) {
            p.node_xy[2 * node] = l.xy[2 * k];
            p.node_xy[2 * node + 1] = l.xy[2 * k + 1];
            p.element_nodes[2 * node] = std::int32_t(node + 1);
            // Node numbers are 1-based and wrap within the loop: with first = 4 and count = 3, the
            // last element joins nodes 7 and 5.
            p.element_nodes[2 * node + 1] = std::int32_t(first + (k + 1) % count + 1);
        }
    }
    discretise_boundary(p);
    return p;
}

}  // namespace bem2d::bench
