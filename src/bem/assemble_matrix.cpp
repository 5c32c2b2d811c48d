// The coefficient matrix, column by column: each column belongs to one element.
#include "bem/assembly_dispatch.h"
#include "bem/boundary_phases.h"
#include "bem/exterior_border.h"
#include "bem/parallel_blocks.h"

namespace bem2d {

// Whole columns per thread, a static block of them each: the columns of different threads
// never share an entry and lie in disjoint stretches of the matrix.
void assemble_matrix(BemProblem& problem) {
    const AssemblyKernels& kernels = assembly_kernels();
    for_static_blocks(problem.n_elements, problem.n_elements, [&](std::int32_t begin, std::int32_t end) {
        for (std::int32_t j = begin; j < end; ++j) kernels.matrix_column(problem, j);
    });
    assemble_exterior_border(problem);
}

}  // namespace bem2d
