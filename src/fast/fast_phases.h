// The fast solve as a phase of the run, in place of the dense matrix and its solve.
#pragma once

#include "driver/bem_problem.h"
#include "driver/record_output.h"
#include "fast/fast_solve.h"

namespace bem2d {

// Solves the collocation system without the dense matrix, the solution into rhs as the dense
// solve leaves it. Writes the same two status records as the dense solve to the report and the
// console (the status is FastSolveReport::status), then one console record with the iterations
// and the preconditioned residual reached; a status other than 0 also gives a warning line on
// standard error.
FastSolveReport solve_boundary_system_fast(BemProblem& problem, double tolerance, RecordOutput& report,
                                           RecordOutput& console);

}  // namespace bem2d
