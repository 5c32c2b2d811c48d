// The phases of the boundary solution, in the order the run calls them.
#pragma once

#include "driver/bem_problem.h"
#include "driver/record_output.h"

namespace bem2d {

// Collocation points (element midpoints) and unit right-hand normals of every element.
void discretise_boundary(BemProblem& problem);
// "xy.plt": one record of the two coordinates per collocation point.
void write_collocation_points(const BemProblem& problem, RecordOutput& file);

// rhs: the prescribed boundary values moved to the right-hand side.
void assemble_rhs(BemProblem& problem);
// system_matrix: the coefficients of the unknown boundary values.
void assemble_matrix(BemProblem& problem);
// Solves system_matrix·x = rhs in place with dgesv and reports its status.
void solve_boundary_system(BemProblem& problem, RecordOutput& report, RecordOutput& console);

}  // namespace bem2d
