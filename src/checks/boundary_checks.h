// Every check of a deck that needs no solve, run once after the deck is read: loops, element
// geometry, elements that cross, orientation and the degenerate scale. Callable on any BemProblem whose node table,
// element table and boundary conditions are filled, by the dense run, --check and other paths.
#pragma once

#include <string>

#include "checks/boundary_crossings.h"
#include "checks/boundary_loops.h"
#include "checks/degenerate_scale.h"
#include "checks/element_geometry.h"
#include "checks/field_point_warnings.h"
#include "checks/loop_orientation.h"
#include "core/warnings.h"
#include "core/bem_problem.h"

namespace bem2d {

struct BoundaryFindings {
    BoundaryLoops loops;
    ElementGeometry geometry;
    BoundaryCrossings crossings;
    LoopOrientation orientation;  // not judged where elements cross: which loop is a hole is then unknown
    DegenerateScale scale;

    // Nothing to warn about in the loops, the element geometry, crossings or the orientation.
    bool clean() const { return loops.closed() && !geometry.any() && !crossings.any() && orientation.all_right(); }
};

// Runs the checks and warns about what they found.
BoundaryFindings check_boundary(const BemProblem& problem, Warnings& warnings);

// What the boundary checks found that spoils values of the run, in a few words for another
// warning ("" when they found nothing): "element 3 has zero length", ...
std::string likely_cause(const BoundaryFindings& findings);

// Why field points may seem outside: elements that cross, a loop that runs the wrong way or an
// open boundary.
std::string field_point_advice(const BoundaryFindings& findings);

// The field-point warnings, with that advice; none when the geometry breaks the integrals, as
// the sums of F are then meaningless and the warnings about NaN values say why.
void warn_about_field_points(const FieldPointWinding& winding, const BoundaryFindings& findings, Warnings& warnings);

}  // namespace bem2d
