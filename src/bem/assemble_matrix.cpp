// The coefficient matrix, column by column: each column belongs to one element.
#include "bem/assembly_dispatch.h"
#include "bem/boundary_phases.h"
#include "driver/floating_point_mode.h"

namespace bem2d {

void assemble_matrix(BemProblem& problem) {
    const std::int32_t n = problem.n_elements;
    if (n < 1) return;
    const AssemblyKernels& kernels = assembly_kernels();
#pragma omp parallel
    {
        set_flush_to_zero_mode();
        // Whole columns per thread: the columns of different threads never share an entry.
#pragma omp for schedule(static)
        for (std::int32_t j = 0; j < n; ++j) kernels.matrix_column(problem, j);
    }
}

}  // namespace bem2d
