// Boundaries of closed loops built in memory for the fast-path benchmarks: circles and a square,
// joined into one record with its geometry, each bench then setting its own conditions.
#pragma once

#include <cstdint>
#include <vector>

#include "driver/bem_problem.h"

namespace bem2d::bench {

struct Loop {
    std::vector<double> xy;  // vertices in order: counter-clockwise outside, clockwise for a hole
    bool hole = false;
};

// n vertices on the circle of the given radius and centre; a hole runs clockwise.
Loop circle(std::int64_t n, double radius, double cx, double cy, bool hole);
// per_side vertices on each side of the square [0, side]², counter-clockwise from the origin.
Loop square(std::int64_t per_side, double side);

// The record of the loops, each closed, with the field points and every array created (the
// system matrix as `matrix` says), the collocation points and normals computed; bc is left to
// the caller.
BemProblem loops_problem(const std::vector<Loop>& loops, const std::vector<double>& field_xy, MatrixStorage matrix);

}  // namespace bem2d::bench
