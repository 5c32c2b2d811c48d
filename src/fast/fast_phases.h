// The fast solve as a phase of the run, in place of the dense matrix and its solve.
#pragma once

#include "bem/boundary_phases.h"
#include "core/bem_problem.h"
#include "core/record_output.h"
#include "core/warnings.h"
#include "fast/fast_solve.h"
#include "fast/fast_tolerance.h"

namespace bem2d {

// The least memory the fast path takes beyond the record's arrays, for the memory check before
// the arrays are taken (tolerance as asked, 0 for the default): the larger of the solve (the
// boundary sums at the collocation points, GMRES's vectors, the dense leaves of the compressed
// inverse) and the interior (the sums at the field points). The compressed inverse's low-rank blocks come on top, by the geometry: the
// whole inverse, their factors in float, takes about 1.0 kB per element on a disk at N = 2²⁰,
// 4.1 kB on a plate of a thousand holes at N = 2¹⁸ (docs/large-boundaries.md). A floor, so
// that a deck that fits is never refused.
std::size_t fast_path_bytes_at_least(std::int64_t n_elements, std::int64_t n_field_points, double tolerance);

// The same solve without the records: the tolerances for the mesh, the system by the boundary
// sums, GMRES, and status 1 where the tolerance is beyond reach or the round-off passes its share.
FastSolveReport solve_to_tolerance(BemProblem& problem, const FastSolveSettings& settings);

// Solves the collocation system without the dense matrix, the solution into `solution` and the
// right-hand side into `rhs`, as the dense solve leaves them, to the tolerance settings.tolerance
// (0: the default for this mesh, fast_tolerance.h). Writes two status records of the dense
// solve's widths to the report and the console, saying that GMRES ran and its status
// (FastSolveReport::status), then one console record with the iterations and the error estimate
// reached (GmresResult); a status other than 0 also gives a warning (among the run's warnings).
// A tolerance below what the products reach on the mesh, or below the round-off measured where
// the preconditioner leaves a slow direction, is status 1 whatever the iterations reached: the
// answer's error is then not known to be within it. With settings.estimate_condition, the
// condition of the system is estimated too (a dozen more solves), in the report for the warnings.
FastSolveReport solve_boundary_system_fast(BemProblem& problem, const FastSolveSettings& settings,
                                           RecordOutput& report, RecordOutput& console, Warnings& warnings);

// What the dense solve's warnings need, from the fast solve's report: its own warnings have
// said already whether the tolerance was reached, so the status stays 0 for them; the
// reciprocal condition is the estimate's (2-norm where the dense solve's is the 1-norm's, of
// the same order), NaN when none was made.
SolveStatus status_for_warnings(const FastSolveReport& report);

}  // namespace bem2d
