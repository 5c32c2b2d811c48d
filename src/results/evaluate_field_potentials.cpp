// The potential at the interior field points, by the boundary integral representation.
#include "bem/assembly_dispatch.h"
#include "bem/parallel_blocks.h"
#include "results/results_phases.h"

namespace bem2d {

// Each thread owns a static block of field points and sums over the elements in order.
void evaluate_field_potentials(BemProblem& problem) {
    const AssemblyKernels& kernels = assembly_kernels();
    for_static_blocks(problem.n_field_points, problem.n_elements, [&](std::int32_t begin, std::int32_t end) {
        kernels.field_block(problem, begin, end);
    });
}

}  // namespace bem2d
