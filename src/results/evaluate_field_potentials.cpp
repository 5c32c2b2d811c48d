// The potential at the interior field points, by the boundary integral representation.
#include <omp.h>

#include <vector>

#include "bem/assembly_dispatch.h"
#include "bem/parallel_blocks.h"
#include "results/results_phases.h"

namespace bem2d {

// Each thread owns a static block of field points and sums over the elements in order. Each
// also records where its points lie; the blocks are in thread order, so are the records.
FieldPointWinding evaluate_field_potentials(BemProblem& problem, FieldGradient* gradient) {
    const AssemblyKernels& kernels = assembly_kernels();
    std::vector<FieldPointWinding> per_thread(static_cast<std::size_t>(omp_get_max_threads()));
    for_static_blocks(problem.n_field_points, problem.n_elements, [&](std::int32_t begin, std::int32_t end) {
        FieldPointWinding& winding = per_thread[std::size_t(omp_get_thread_num())];
        if (gradient)
            kernels.field_gradient_block(problem, begin, end, winding, gradient->xy.data());
        else
            kernels.field_block(problem, begin, end, winding);
    });
    FieldPointWinding winding;
    for (const FieldPointWinding& block : per_thread) append_field_point_winding(winding, block);
    return winding;
}

}  // namespace bem2d
