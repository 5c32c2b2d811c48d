// Field points on the elements, by the tree of element boxes and the exact orientation test.
#include "bem/field_points_on_boundary.h"

#include <algorithm>

#include "bem/orientation_sign.h"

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

}  // namespace bem2d
