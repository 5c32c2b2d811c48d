// The open region's collocation system for the fast solve: the system of the elements bordered
// by the potential at infinity C and the equation of the net flux (bem/exterior_border.h),
//   [A  −1] [x]   [b]
//   [wᵀ  0] [C] = [s],
// on the products of A, never a matrix; and its preconditioner from an approximate inverse M of A
// by the Schur complement of the border: x = M·b − C·M·(−1), C from the last row.
#pragma once

#include "core/bem_problem.h"
#include "fast/boundary_system.h"
#include "fast/gmres.h"

namespace bem2d {

// The system with its border under options.exterior (N + 1 unknowns, C last); unchanged otherwise.
BoundarySystem with_exterior_border(const BemProblem& problem, BoundarySystem system);

// The preconditioner of a bordered system from the inverse of its A, which it applies once here
// and once in each application; the inverse itself when the system has no border. The system and
// the inverse must outlive it.
Preconditioner bordered_preconditioner(const Preconditioner& inverse, const BoundarySystem& system);

}  // namespace bem2d
