// The dense solve: LU with partial pivoting by LAPACK's dgesv, in place, and its status lines;
// then dgecon estimates from the factors how near to singular the system is, for the warnings.
// dgesv itself, not dgetrf and dgetrs: OpenBLAS's dgesv and dgetrf switch to their threaded
// factorisation at different orders (48 and 100), so between them the factors differ in the
// last bits.
#include <cstdio>
#include <vector>

#include "bem/boundary_phases.h"
#include "bem/parallel_blocks.h"
#include "driver/free_format.h"

extern "C" {
// LAPACK, 32-bit integers, every argument by reference.
void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b,
            const int* ldb, int* info);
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

double matrix_one_norm(const BemProblem& p) {
    // The largest column sum of |a_ij|, each column summed down in order as dlange sums it, but
    // the columns shared among the threads: one sweep of the matrix on one core would cost more
    // than every check of the run together.
    const std::int32_t n = p.n_elements;
    std::vector<double> column_sums(std::size_t(n > 0 ? n : 0), 0.0);
    for_static_blocks(n, [&](std::int32_t begin, std::int32_t end) {
        for (std::int32_t j = begin; j < end; ++j) {
            const double* column = p.system_matrix.data() + std::size_t(j) * std::size_t(n);
            double sum = 0.0;
            for (std::int32_t i = 0; i < n; ++i) sum += column[i] < 0.0 ? -column[i] : column[i];
            column_sums[std::size_t(j)] = sum;
        }
    });
    double norm = 0.0;
    for (double sum : column_sums)
        if (norm < sum || sum != sum) norm = sum;  // a NaN sum makes the norm NaN, as in dlange
    return norm;
}

SolveStatus solve_boundary_system(BemProblem& p, RecordOutput& report, RecordOutput& console) {
    for (RecordOutput* out : {&report, &console})
        write_free_format(*out, {std::string_view("   LAPACK direct solver is called ......")});

    SolveStatus status;
    const int n = p.n_elements, nrhs = 1, leading = p.n_elements;
    if (n > 0) status.one_norm = matrix_one_norm(p);  // before the factors overwrite the matrix
    dgesv_(&n, &nrhs, p.system_matrix.data(), &leading, p.pivots.data(), p.rhs.data(), &leading,
           &status.solver_info);
    if (n > 0 && status.solver_info == 0) {
        // dgesv leaves the factors P·L·U in the matrix, which is all that dgecon needs.
        std::vector<double> work(std::size_t(4) * std::size_t(n));
        std::vector<int> iwork(static_cast<std::size_t>(n));
        int estimate_info = 0;
        dgecon_("1", &n, p.system_matrix.data(), &leading, &status.one_norm, &status.reciprocal_condition,
                work.data(), iwork.data(), &estimate_info, 1);
    } else if (status.solver_info > 0) {
        status.reciprocal_condition = 0.0;  // exactly singular: U(k, k) = 0, and rhs stays b
    }

    for (RecordOutput* out : {&report, &console})
        write_free_format(*out, {std::string_view("   LAPACK solver info =   "), std::int32_t(status.solver_info)});
    return status;
}

}  // namespace bem2d
