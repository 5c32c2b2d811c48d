// The right-hand side: every prescribed boundary value times its coefficient.
#include <omp.h>

#include "bem/assembly_dispatch.h"
#include "bem/boundary_phases.h"
#include "bem/parallel_blocks.h"
#include "driver/floating_point_mode.h"

namespace bem2d {

// One parallel region for the whole pass: each thread keeps its static block of collocation
// points and runs through the elements in order, so each rhs(i) has one owner and receives its
// contributions in the order j = 1..N, exactly as one team per element would give them, without
// starting N teams.
void assemble_rhs(BemProblem& problem) {
    const std::int32_t n = problem.n_elements;
    if (n < 1) return;
    const AssemblyKernels& kernels = assembly_kernels();
#pragma omp parallel
    {
        set_flush_to_zero_mode();
        const auto [begin, end] = static_block(n, omp_get_thread_num(), omp_get_num_threads());
        kernels.rhs_block(problem, begin, end);
    }
}

}  // namespace bem2d
