// The dense solve: LU with partial pivoting by LAPACK's dgesv, in place, and its status lines.
#include <cstdio>

#include "bem/boundary_phases.h"
#include "bem/solve_team.h"
#include "driver/free_format.h"

extern "C" {
// LAPACK, 32-bit integers, every argument by reference.
void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b,
            const int* ldb, int* info);

// LAPACK's handler for a rejected argument. Some implementations end the process from it; the
// run must go on and report the status instead (N = 0 gives −4, N < 0 gives −1), so this one
// only says which argument it was, on standard error, and returns.
void xerbla_(const char* routine, const int* argument, std::size_t routine_length) {
    std::fprintf(stderr, "bem2d: %.*s rejected its argument %d\n", int(routine_length), routine, *argument);
}
}

namespace bem2d {

void solve_boundary_system(BemProblem& p, RecordOutput& report, RecordOutput& console) {
    for (RecordOutput* out : {&report, &console})
        write_free_format(*out, {std::string_view("   LAPACK direct solver is called ......")});

    const int n = p.n_elements, nrhs = 1, leading = p.n_elements;
    int solver_info = 0;
    const SolveTeam team(n);
    dgesv_(&n, &nrhs, p.system_matrix.data(), &leading, p.pivots.data(), p.rhs.data(), &leading,
           &solver_info);

    for (RecordOutput* out : {&report, &console})
        write_free_format(*out, {std::string_view("   LAPACK solver info =   "), std::int32_t(solver_info)});
}

}  // namespace bem2d
