// The dense solve: LU with partial pivoting by LAPACK's dgesv, in place, and its status lines;
// then dgecon estimates from the factors how near to singular the system is, for the warnings.
// dgesv itself, not dgetrf and dgetrs: with OpenBLAS 0.3.21 those two give factors and
// solutions that differ from dgesv's in the last bits at orders 34 to 99 (its dgesv and its
// dgetrf take different paths there), and the results must stay dgesv's.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "bem/boundary_phases.h"
#include "bem/solve_team.h"
#include "core/free_format.h"

extern "C" {
// LAPACK, 32-bit integers, every argument by reference.
void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b,
            const int* ldb, int* info);
double dlange_(const char* norm, const int* m, const int* n, const double* a, const int* lda, double* work,
               std::size_t norm_length);
void dgecon_(const char* norm, const int* n, const double* a, const int* lda, const double* anorm, double* rcond,
             double* work, int* iwork, int* info, std::size_t norm_length);

// LAPACK's handler for a rejected argument. Some implementations end the process from it; the
// run must go on and report the status instead (N = 0 gives −4, N < 0 gives −1), so this one
// only says which argument it was, on standard error, and returns.
void xerbla_(const char* routine, const int* argument, std::size_t routine_length) {
    std::fprintf(stderr, "bem2d: %.*s rejected its argument %d\n", int(routine_length), routine, *argument);
}
}

namespace bem2d {

SolveStatus solve_boundary_system(BemProblem& p, RecordOutput& report, RecordOutput& console,
                                  bool estimate_condition) {
    for (RecordOutput* out : {&report, &console})
        write_free_format(*out, {std::string_view("   LAPACK direct solver is called ......")});

    SolveStatus status;
    // N, or N + 1 with the potential at infinity (the memory check has kept it within 32 bits).
    const int n = int(system_order(p)), nrhs = 1, leading = n;
    estimate_condition = estimate_condition && n > 0;
    if (estimate_condition) {
        std::vector<double> unused(1);  // dlange's work array serves only the infinity-norm
        status.one_norm = dlange_("1", &n, &n, p.system_matrix.data(), &leading, unused.data(), 1);  // before the factors
    }
    const SolveTeam team(n);
    // The solve overwrites its right-hand side with the solution: it is given a copy, so that rhs
    // keeps b.
    std::copy(p.rhs.data(), p.rhs.data() + p.rhs.size(), p.solution.data());
    dgesv_(&n, &nrhs, p.system_matrix.data(), &leading, p.pivots.data(), p.solution.data(), &leading,
           &status.solver_info);
    if (n > 0 && status.solver_info == 0) {
        double smallest = std::numeric_limits<double>::infinity(), largest = 0.0;
        for (std::int32_t k = 0; k < n; ++k) {
            const double pivot = std::fabs(p.system_matrix[std::size_t(k) * std::size_t(n) + std::size_t(k)]);
            smallest = std::fmin(smallest, pivot);
            largest = std::fmax(largest, pivot);
        }
        status.pivot_ratio = smallest / largest;
    }
    if (estimate_condition && status.solver_info == 0) {
        // dgesv leaves the factors P·L·U in the matrix, which is all that dgecon needs.
        std::vector<double> work(std::size_t(4) * std::size_t(n));
        std::vector<int> iwork(static_cast<std::size_t>(n));
        int estimate_info = 0;
        dgecon_("1", &n, p.system_matrix.data(), &leading, &status.one_norm, &status.reciprocal_condition,
                work.data(), iwork.data(), &estimate_info, 1);
    } else if (status.solver_info > 0) {
        status.reciprocal_condition = 0.0;  // exactly singular: U(k, k) = 0, and the solution stays b
    }

    status.record_status = status.solver_info;
    for (RecordOutput* out : {&report, &console})
        write_free_format(*out, {std::string_view("   LAPACK solver info =   "), std::int32_t(status.solver_info)});
    return status;
}

}  // namespace bem2d
