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
// The tolerance of the boundary sums in the products, for the answer's tolerance and the number
// of elements: their errors reach the answer multiplied by ‖A⁻¹‖, of order N where the potential
// is prescribed, so they are asked for more digits than the answer, the more the larger N (at
// most what their expansions can give).
double fast_products_tolerance(double tolerance, std::int64_t n_elements);

FastSolveReport solve_boundary_system_fast(BemProblem& problem, double tolerance, RecordOutput& report,
                                           RecordOutput& console);

}  // namespace bem2d
