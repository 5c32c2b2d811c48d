// Field points on the elements, by the tree of element boxes and the exact orientation test.
#include "bem/field_points_on_boundary.h"

#include <omp.h>

#include <algorithm>

#include "bem/orientation_sign.h"
#include "bem/parallel_blocks.h"

namespace bem2d {

bool point_on_element(const BemProblem& p, std::int32_t e, double x, double y) {
    const std::size_t a = std::size_t(p.element_nodes[2 * std::size_t(e)] - 1);
    const std::size_t b = std::size_t(p.element_nodes[2 * std::size_t(e) + 1] - 1);
    const double x1 = p.node_xy[2 * a], y1 = p.node_xy[2 * a + 1], x2 = p.node_xy[2 * b], y2 = p.node_xy[2 * b + 1];
    // On the element's line and within its box: on the element, its nodes included.
    const bool boxed = std::min(x1, x2) <= x && x <= std::max(x1, x2) && std::min(y1, y2) <= y && y <= std::max(y1, y2);
    return boxed && orientation_sign(x1, y1, x2, y2, x, y) == 0;
}

void find_field_points_on_boundary(const BemProblem& p, const ElementBoxTree& tree, std::int32_t begin,
                                   std::int32_t end, std::vector<std::int32_t>& found) {
    for (std::int32_t i = begin; i < end; ++i) {
        const double x = p.field_xy[2 * std::size_t(i)], y = p.field_xy[2 * std::size_t(i) + 1];
        bool on = false;
        for_each_element_boxing(tree, x, y, [&](std::int32_t e) { on = on || point_on_element(p, e, x, y); });
        if (on) found.push_back(i);
    }
}

std::vector<std::int32_t> find_field_points_on_boundary(const BemProblem& p) {
    std::vector<std::int32_t> found;
    if (p.n_field_points < 1) return found;
    const ElementBoxTree tree = build_element_box_tree(p);
    // A point's search visits a few boxes on each level: counted as a few pairs for the team.
    constexpr std::int64_t kPairsPerPoint = 4;
    std::vector<std::vector<std::int32_t>> per_thread(static_cast<std::size_t>(omp_get_max_threads()));
    for_static_blocks(p.n_field_points, kPairsPerPoint, [&](std::int32_t begin, std::int32_t end) {
        find_field_points_on_boundary(p, tree, begin, end, per_thread[std::size_t(omp_get_thread_num())]);
    });
    for (const std::vector<std::int32_t>& block : per_thread) found.insert(found.end(), block.begin(), block.end());
    return found;
}

}  // namespace bem2d
