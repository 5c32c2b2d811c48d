// The orientation of the closed loops: the region must lie to the left of every element, so an
// outer loop runs counter-clockwise (positive signed area) and a hole clockwise. Whether a loop
// is a hole is told by its nesting: the number of other loops around it. In an open region
// (--exterior) it turns round: a loop round a body runs clockwise, and one round a cavity inside
// a body, which is part of the region again, counter-clockwise.
#pragma once

#include <cstdint>
#include <vector>

#include "checks/boundary_loops.h"
#include "core/warnings.h"
#include "core/bem_problem.h"

namespace bem2d {

struct LoopOrientation {
    std::vector<double> signed_area;   // per loop, positive counter-clockwise
    std::vector<std::int32_t> depth;   // per loop: how many other loops enclose it
    std::vector<std::int32_t> wrong;   // loops (0-based) that run the wrong way or enclose no area
    bool exterior = false;             // the rule of the open region
    bool all_right() const { return wrong.empty(); }
};

// O(N) for the areas; the nesting tests a node of each loop, exactly, against the loops whose
// bounding box holds it, O(N) for a boundary of a few loops. Sound where no elements cross
// (boundary_crossings.h), which the caller makes sure of first.
LoopOrientation check_loop_orientation(const BemProblem& problem, const BoundaryLoops& loops);

void warn_about_loop_orientation(const BoundaryLoops& loops, const LoopOrientation& orientation, Warnings& warnings);

}  // namespace bem2d
