// The phases of the boundary solution, in the order the run calls them.
#pragma once

#include <limits>

#include "core/bem_problem.h"
#include "core/record_output.h"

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
    int solver_info = 0;  // dgesv's status: 0 solved, +k U(k, k) = 0, −k argument k rejected
    // 1-norm of system_matrix before the factorisation, and dgecon's estimate of
    // 1/(‖A‖₁·‖A⁻¹‖₁) from the factors; NaN when not asked for, 0 when U(k, k) = 0.
    double one_norm = std::numeric_limits<double>::quiet_NaN();
    double reciprocal_condition = std::numeric_limits<double>::quiet_NaN();
    // min |U(k, k)| / max |U(k, k)| of the factors (NaN unless solved): a pivot far below the
    // others shows a nearly singular system, though the converse need not hold.
    double pivot_ratio = std::numeric_limits<double>::quiet_NaN();
    // What the status record shows: dgesv's status, or under --fast GMRES's (0 reached, 1 not,
    // 2 singular); and under --fast the iterations and the error estimate reached (−1 and NaN on
    // the dense path).
    int record_status = 0;
    int iterations = -1;
    double error_estimate = std::numeric_limits<double>::quiet_NaN();
};

// Solves system_matrix·solution = rhs with dgesv (the matrix is left holding its LU factors) and
// reports its status. With
// estimate_condition, also takes the 1-norm before and the condition estimate after: two
// single-threaded sweeps of the factors, about a third of a run at N = 4000, so a run asks for
// them only where its checks see a reason.
SolveStatus solve_boundary_system(BemProblem& problem, RecordOutput& report, RecordOutput& console,
                                  bool estimate_condition = false);

}  // namespace bem2d
