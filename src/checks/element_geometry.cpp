// Elements of no length, coincident nodes and coordinates out of the safe range.
#include "checks/element_geometry.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "checks/boundary_loops.h"

namespace bem2d {

// Looks for geometry that spoils the integrals in three passes: over the elements for squared
// lengths of zero or infinity, over the nodes sorted by position for coincident ones, and over
// nodes and field points for oversized coordinates. The findings are kept as 1-based numbers with
// totals, and the problem itself is left unchanged. The warning function then words each kind of
// finding separately, so one bad element can appear under several of them.
ElementGeometry check_element_geometry(const BemProblem& p) {
    ElementGeometry g;
    const std::int32_t n = p.n_elements;
    for (std::int32_t e = 0; e < n; ++e) {
        const std::int32_t a = p.element_nodes[2 * e] - 1, b = p.element_nodes[2 * e + 1] - 1;
        const double dx = p.node_xy[2 * b] - p.node_xy[2 * a], dy = p.node_xy[2 * b + 1] - p.node_xy[2 * a + 1];
        // The squared length as the geometry forms it, in the run's flush-to-zero mode.
        const double squared = dy * dy + dx * dx;
        // The test is on the square, not on the differences: nodes 1e-170 apart have dx != 0, but
        // 1e-340 is too small for a double and becomes 0. Such an element is noted in both lists,
        // so length_underflows is a subset of zero_length.
        if (squared == 0.0) {
            g.zero_length.note(e + 1);
            if (dx != 0.0 || dy != 0.0) g.length_underflows.note(e + 1);
        } else if (std::isinf(squared)) {
            // Reached for lengths above about 1.3e154, whose square exceeds the largest double.
            g.length_overflows.note(e + 1);
        }
    }
    std::vector<std::int32_t> order(std::size_t(n > 0 ? n : 0));
    std::iota(order.begin(), order.end(), 0);
    auto xy = [&](std::int32_t k) { return std::pair(p.node_xy[2 * k], p.node_xy[2 * k + 1]); };
    // Sorted by x, then y, then node number; the last makes the first node of each run of equal
    // points its lowest-numbered one.
    std::sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) { return std::pair(xy(a), a) < std::pair(xy(b), b); });
    // Equal coordinates sort next to each other; each node is paired with the first of its run.
    for (std::size_t k = 1, run = 0; k < order.size(); ++k) {
        // Compares with the head of the run, not the neighbour: nodes 2, 5 and 9 at one point give
        // the pairs (2, 5) and (2, 9), a count of 2. Equality is exact, so nodes that are merely
        // close do not pair.
        if (xy(order[run]) != xy(order[k])) {
            run = k;
            continue;
        }
        if (g.coincident_nodes.size() < kFirstFew) g.coincident_nodes.push_back({order[run] + 1, order[k] + 1});
        ++g.coincident_node_count;
    }
    // Written as a negated <= so that a NaN coordinate counts as large too. Two points at opposite
    // limits differ by 8e153 on each axis, giving a squared distance of 1.28e308, which is still
    // finite.
    auto large = [](double x, double y) { return !(std::fabs(x) <= kLargestSafeCoordinate && std::fabs(y) <= kLargestSafeCoordinate); };
    for (std::int32_t k = 0; k < n; ++k)
        if (large(p.node_xy[2 * k], p.node_xy[2 * k + 1])) g.large_nodes.note(k + 1);
    for (std::int32_t k = 0; k < p.n_field_points; ++k)
        if (large(p.field_xy[2 * k], p.field_xy[2 * k + 1])) g.large_field_points.note(k + 1);
    return g;
}

void warn_about_element_geometry(const BemProblem& p, const ElementGeometry& g, Warnings& warnings) {
    if (!g.zero_length.empty()) {
        // The extra clause matters because nodes that differ would otherwise seem to contradict a
        // length of zero.
        std::string why = g.length_underflows.empty()
                              ? ""
                              : " (for " + name_first_few("element", "elements", g.length_underflows) +
                                    " the nodes differ, but by less than 1.5e-154, whose square underflows)";
        warn(warnings, name_first_few("element", "elements", g.zero_length) +
                           (g.zero_length.total == 1 ? " has" : " have") + " zero length" + why +
                           ": the normal of such an element, and with it every value of the run, is NaN; remove the "
                           "element or move its nodes apart (or scale the geometry up)");
    }
    if (!g.length_overflows.empty())
        warn(warnings, name_first_few("element", "elements", g.length_overflows) +
                           (g.length_overflows.total == 1 ? " is" : " are") +
                           " so long that the square of the length overflows: scale the geometry down");
    if (!g.coincident_nodes.empty()) {
        std::string pairs;
        for (std::size_t k = 0; k < g.coincident_nodes.size(); ++k) {
            const auto [a, b] = g.coincident_nodes[k];
            // One position serves for both nodes, since a pair is formed only from equal
            // coordinates.
            pairs += (k ? ", " : "") + std::string("nodes ") + std::to_string(a) + " and " + std::to_string(b) + " at " +
                     node_position(p, a);
        }
        // The list is capped while the count is not: if 5 of 12 pairs are listed, the text ends
        // "and 7 more (12 in all)".
        const std::int64_t rest = g.coincident_node_count - std::int64_t(g.coincident_nodes.size());
        if (rest > 0) pairs += " and " + std::to_string(rest) + " more (" + std::to_string(g.coincident_node_count) + " in all)";
        warn(warnings, "distinct nodes at the same point: " + pairs +
                           "; a boundary must not touch itself: use one node number, or move the nodes apart");
    }
    // Shared by the node and field point messages below.
    const std::string range = " beyond " + short_number(kLargestSafeCoordinate) +
                              " in size, where squared distances overflow: scale the geometry down";
    if (!g.large_nodes.empty())
        warn(warnings, name_first_few("node", "nodes", g.large_nodes) + (g.large_nodes.total == 1 ? " has" : " have") +
                           " a coordinate" + range);
    if (!g.large_field_points.empty())
        warn(warnings, name_first_few("field point", "field points", g.large_field_points) +
                           (g.large_field_points.total == 1 ? " has" : " have") + " a coordinate" + range);
}

}  // namespace bem2d
