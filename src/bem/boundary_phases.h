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
// What the solve found, for the warnings.
struct SolveStatus {
    int solver_info = 0;                // dgesv's status: 0 solved, +k U(k, k) = 0, −k argument k rejected
    double one_norm = 0.0;              // 1-norm of system_matrix before the factorisation
    double reciprocal_condition = 1.0;  // dgecon's estimate of 1/(‖A‖₁·‖A⁻¹‖₁); 0 when singular
};

// Solves system_matrix·x = rhs in place with dgesv, reports its status, and estimates the
// condition of the system from the factors dgesv leaves.
SolveStatus solve_boundary_system(BemProblem& problem, RecordOutput& report, RecordOutput& console);

// The largest column sum of |a_ij| of system_matrix, as dlange's "1" gives it.
double matrix_one_norm(const BemProblem& problem);

}  // namespace bem2d
