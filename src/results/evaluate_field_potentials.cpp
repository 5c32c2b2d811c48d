// The potential at the interior field points, by the boundary integral representation.
#include <omp.h>

#include <vector>

#include "bem/assembly_dispatch.h"
#include "bem/parallel_blocks.h"
#include "results/results_phases.h"

namespace bem2d {

// Each thread owns a static block of field points and sums over the elements in order. Each
// also records where its points lie; the blocks are in thread order, so are the records.
FieldPointWinding evaluate_field_potentials(BemProblem& problem) {
    const AssemblyKernels& kernels = assembly_kernels();
    const FieldPointWinding empty = field_point_winding_for(problem.options.exterior);
    std::vector<FieldPointWinding> per_thread(static_cast<std::size_t>(omp_get_max_threads()), empty);
    for_static_blocks(problem.n_field_points, problem.n_elements, [&](std::int32_t begin, std::int32_t end) {
        kernels.field_block(problem, begin, end, per_thread[std::size_t(omp_get_thread_num())]);
    });
    add_potential_at_infinity(problem);
    FieldPointWinding winding = empty;
    for (const FieldPointWinding& block : per_thread) append_field_point_winding(winding, block);
    return winding;
}

}  // namespace bem2d
