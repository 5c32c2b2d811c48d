// Checks of what the solve and the interior pass produced: a singular or nearly singular
// system, and values that are not finite.
#pragma once

#include "bem/boundary_phases.h"
#include "checks/boundary_checks.h"
#include "bem/field_point_winding.h"
#include "core/warnings.h"
#include "core/bem_problem.h"

namespace bem2d {

// Below this reciprocal condition number (1-norm) the round-off of the solve alone, about
// 1.1e-16 / rcond of the largest value, can reach the sixth digit of the boundary values.
inline constexpr double kNearlySingular = 1e-10;

// Whether the solve should estimate its condition (dlange and dgecon, a third of a run at
// N = 4000): when the boundary checks found something, the capacity is near 1, or no element
// has its potential prescribed. A clean deck gets none; the solve's pivots still show a system
// that is singular to round-off.
bool condition_worth_estimating(const BemProblem& problem, const BoundaryFindings& findings);

void warn_about_solve(const BemProblem& problem, const SolveStatus& status, const BoundaryFindings& findings, Warnings& warnings);

// One warning for the boundary values (the solution) that are NaN or infinite.
void warn_about_nonfinite_boundary_values(const BemProblem& problem, const SolveStatus& status,
                                          const BoundaryFindings& findings, Warnings& warnings);

// One warning for the field potentials that are NaN or infinite.
void warn_about_nonfinite_field_potentials(const BemProblem& problem, const FieldPointWinding& winding,
                                           const BoundaryFindings& findings, Warnings& warnings);

}  // namespace bem2d
