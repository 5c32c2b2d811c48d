// The fast solve as a phase of the run, in place of the dense matrix and its solve.
#pragma once

#include "bem/boundary_phases.h"
#include "core/bem_problem.h"
#include "core/record_output.h"
#include "fast/fast_solve.h"

namespace bem2d {

// Solves the collocation system without the dense matrix, the solution into `solution` and the
// right-hand side into `rhs`, as the dense solve leaves them. Writes the same two status records as the dense solve to the report and the
// console (the status is FastSolveReport::status), then one console record with the iterations
// and the error estimate reached (GmresResult); a status other than 0 also gives a warning line on
// standard error.
// The tolerance of the boundary sums in the products, for the answer's tolerance and the number
// of elements: their errors reach the answer multiplied by ‖A⁻¹‖, of order N where the potential
// is prescribed, so they are asked for more digits than the answer, the more the larger N (at
// most what their expansions can give).
double fast_products_tolerance(double tolerance, std::int64_t n_elements);

// The least memory the fast path takes beyond the record's arrays, for the memory check before
// the arrays are taken: the larger of the solve (the boundary sums at the collocation points,
// GMRES's vectors, the dense leaves of the compressed inverse) and the interior (the sums at the
// field points). The compressed inverse's low-rank blocks come on top, by the geometry: the
// whole inverse, their factors in float, takes about 1.0 kB per element on a disk at N = 2²⁰,
// 4.1 kB on a plate of a thousand holes at N = 2¹⁸ (docs/large-boundaries.md). A floor, so
// that a deck that fits is never refused.
std::size_t fast_path_bytes_at_least(std::int64_t n_elements, std::int64_t n_field_points, double tolerance);

// With settings.estimate_condition, the condition of the system is estimated too (a dozen more
// solves), in the report for the warnings.
FastSolveReport solve_boundary_system_fast(BemProblem& problem, const FastSolveSettings& settings,
                                           RecordOutput& report, RecordOutput& console);

// What the dense solve's warnings need, from the fast solve's report: its own warnings have
// said already whether the tolerance was reached, so the status stays 0 for them; the
// reciprocal condition is the estimate's (2-norm where the dense solve's is the 1-norm's, of
// the same order), NaN when none was made.
SolveStatus status_for_warnings(const FastSolveReport& report);

}  // namespace bem2d
