// The right-hand side: every prescribed boundary value times its coefficient.
#include "bem/assembly_dispatch.h"
#include "bem/boundary_phases.h"
#include "bem/exterior_border.h"
#include "bem/parallel_blocks.h"

namespace bem2d {

// Each thread owns a static block of collocation points and runs through the elements in order.
void assemble_rhs(BemProblem& problem) {
    const AssemblyKernels& kernels = assembly_kernels();
    for_static_blocks(problem.n_elements, problem.n_elements, [&](std::int32_t begin, std::int32_t end) {
        kernels.rhs_block(problem, begin, end);
    });
    if (system_order(problem) > problem.n_elements) problem.rhs[element_count(problem)] = net_flux_rhs(problem);
}

}  // namespace bem2d
