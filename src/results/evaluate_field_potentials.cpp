// The potential at the interior field points, by the boundary integral representation.
#include <omp.h>

#include "bem/assembly_dispatch.h"
#include "bem/parallel_blocks.h"
#include "driver/floating_point_mode.h"
#include "results/results_phases.h"

namespace bem2d {

// As for the right-hand side: one parallel region, each thread its static block of field
// points, the elements in order within it, so every φ(i) is summed over j = 1..N by one thread.
void evaluate_field_potentials(BemProblem& problem) {
    const std::int32_t m = problem.n_field_points;
    if (m < 1) return;
    const AssemblyKernels& kernels = assembly_kernels();
#pragma omp parallel
    {
        set_flush_to_zero_mode();
        const auto [begin, end] = static_block(m, omp_get_thread_num(), omp_get_num_threads());
        kernels.field_block(problem, begin, end);
    }
}

}  // namespace bem2d
