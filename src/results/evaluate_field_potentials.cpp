// The potential at the interior field points, by the boundary integral representation.
#include <omp.h>

#include <vector>

#include "bem/assembly_dispatch.h"
#include "bem/field_points_on_boundary.h"
#include "bem/parallel_blocks.h"
#include "results/results_phases.h"

namespace bem2d {

// Each thread owns a static block of field points and sums over the elements in order. Each
// also records where its points lie, first finding those of its block on an element; the blocks
// are in thread order, so are the records.
FieldPointWinding evaluate_field_potentials(BemProblem& problem, FieldGradient* gradient) {
    const AssemblyKernels& kernels = assembly_kernels();
    const FieldPointWinding empty = field_point_winding_for(problem.options.exterior);
    const std::size_t threads = static_cast<std::size_t>(omp_get_max_threads());
    std::vector<FieldPointWinding> per_thread(threads, empty);
    std::vector<std::vector<std::int32_t>> on_element(threads);
    const ElementBoxTree tree = problem.n_field_points > 0 ? build_element_box_tree(problem) : ElementBoxTree{};
    for_static_blocks(problem.n_field_points, problem.n_elements, [&](std::int32_t begin, std::int32_t end) {
        const std::size_t t = std::size_t(omp_get_thread_num());
        find_field_points_on_boundary(problem, tree, begin, end, on_element[t]);
        per_thread[t].on_element = on_element[t].data();
        per_thread[t].on_element_count = std::int64_t(on_element[t].size());
        if (gradient)
            kernels.field_gradient_block(problem, begin, end, per_thread[t], gradient->xy.data());
        else
            kernels.field_block(problem, begin, end, per_thread[t]);
    });
    add_potential_at_infinity(problem);
    FieldPointWinding winding = empty;
    for (const FieldPointWinding& block : per_thread) append_field_point_winding(winding, block);
    for (const std::vector<std::int32_t>& points : on_element)
        add_field_points_on_boundary(winding, points.data(), std::int64_t(points.size()));
    return winding;
}

}  // namespace bem2d
