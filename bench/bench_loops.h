// Boundaries of closed loops built in memory for the fast-path benchmarks: circles and a square,
// joined into one record with its geometry, each bench then setting its own conditions.
#pragma once

#include <cstdint>
#include <vector>

#include "core/bem_problem.h"

namespace bem2d::bench {

struct Loop {
    std::vector<double> xy;  // vertices in order: counter-clockwise outside, clockwise for a hole
    bool hole = false;
};

// n vertices on the circle of the given radius and centre; a hole runs clockwise.
Loop circle(std::int64_t n, double radius, double cx, double cy, bool hole);
// per_side vertices on each side of the square [0, side]², counter-clockwise from the origin.
Loop square(std::int64_t per_side, double side);

// A square plate of side holes_per_side with a round hole of the given radius in the middle of
// every unit cell: about n elements of near-equal length, at least 8 on each hole.
std::vector<Loop> plate_loops(std::int64_t n, int holes_per_side, double hole_radius);
// m field points of the plate above (pairs x, y), from a Halton sequence, none in a hole.
std::vector<double> plate_field_points(std::int64_t m, int holes_per_side, double hole_radius);

// The record of the loops, each closed, with the field points and every array created (the
// system matrix as `matrix` says), the collocation points and normals computed; bc is left to
// the caller.
BemProblem loops_problem(const std::vector<Loop>& loops, const std::vector<double>& field_xy, MatrixStorage matrix);

}  // namespace bem2d::bench
