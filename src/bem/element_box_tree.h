// A tree of boxes over the elements, for the questions "which elements may touch this point" and
// "which pairs of elements may touch each other" in about log N per answer: the elements sorted
// along a space-filling curve through their midpoints, in leaves of a few, and every level above
// the union of two boxes of the level below.
#pragma once

#include <cstdint>
#include <vector>

#include "core/bem_problem.h"

namespace bem2d {

struct ElementBox {
    double x0, y0, x1, y1;  // the smallest and the largest coordinates of the element's two nodes
    bool holds(double x, double y) const { return x0 <= x && x <= x1 && y0 <= y && y <= y1; }
    bool meets(const ElementBox& b) const { return x0 <= b.x1 && b.x0 <= x1 && y0 <= b.y1 && b.y0 <= y1; }
};

struct ElementBoxTree {
    static constexpr std::int32_t kLeafSize = 4;
    std::vector<std::int32_t> order;       // tree position → element (0-based)
    std::vector<ElementBox> element_box;   // in tree order
    // levels[0] the leaves, box k holding the elements at tree positions kLeafSize·k onwards;
    // box k of level l + 1 is the union of boxes 2k and 2k + 1 of level l; the last level has one.
    std::vector<std::vector<ElementBox>> levels;
};

// Elements with a coordinate that is not a number, or infinite, are left out: nothing can be
// said of where they lie, and the geometry checks warn about them.
ElementBoxTree build_element_box_tree(const BemProblem& problem);

// Calls visit(element) for every element whose box holds the point (x, y).
template <class Visit>
void for_each_element_boxing(const ElementBoxTree& tree, double x, double y, Visit&& visit) {
    if (tree.levels.empty()) return;
    struct Entry {
        std::int32_t level, box;
    };
    Entry stack[2 * 40];
    int top = 0;
    stack[top++] = {std::int32_t(tree.levels.size()) - 1, 0};
    while (top > 0) {
        const Entry at = stack[--top];
        if (!tree.levels[std::size_t(at.level)][std::size_t(at.box)].holds(x, y)) continue;
        if (at.level > 0) {
            const std::int32_t below = std::int32_t(tree.levels[std::size_t(at.level) - 1].size());
            for (std::int32_t c = 2 * at.box + 1; c >= 2 * at.box; --c)
                if (c < below) stack[top++] = {at.level - 1, c};
            continue;
        }
        const std::int32_t end = std::min<std::int32_t>(std::int32_t(tree.order.size()), (at.box + 1) * ElementBoxTree::kLeafSize);
        for (std::int32_t s = at.box * ElementBoxTree::kLeafSize; s < end; ++s)
            if (tree.element_box[std::size_t(s)].holds(x, y)) visit(tree.order[std::size_t(s)]);
    }
}

// Calls visit(e, f) once for every pair of distinct elements whose boxes meet.
template <class Visit>
void for_each_pair_of_meeting_boxes(const ElementBoxTree& tree, Visit&& visit) {
    if (tree.levels.empty()) return;
    struct Entry {
        std::int32_t level, a, b;  // a ≤ b, boxes of one level
    };
    std::vector<Entry> stack{{std::int32_t(tree.levels.size()) - 1, 0, 0}};
    const std::int32_t n = std::int32_t(tree.order.size());
    while (!stack.empty()) {
        const Entry at = stack.back();
        stack.pop_back();
        const std::vector<ElementBox>& boxes = tree.levels[std::size_t(at.level)];
        if (!boxes[std::size_t(at.a)].meets(boxes[std::size_t(at.b)])) continue;
        if (at.level > 0) {
            const std::int32_t below = std::int32_t(tree.levels[std::size_t(at.level) - 1].size());
            const std::int32_t a0 = 2 * at.a, a1 = 2 * at.a + 1, b0 = 2 * at.b, b1 = 2 * at.b + 1;
            auto push = [&](std::int32_t a, std::int32_t b) {
                if (a < below && b < below) stack.push_back({at.level - 1, a, b});
            };
            if (at.a == at.b) {
                push(a0, a0);
                push(a0, a1);
                push(a1, a1);
            } else {
                push(a0, b0);
                push(a0, b1);
                push(a1, b0);
                push(a1, b1);
            }
            continue;
        }
        const std::int32_t k = ElementBoxTree::kLeafSize;
        const std::int32_t a_end = std::min(n, (at.a + 1) * k), b_end = std::min(n, (at.b + 1) * k);
        for (std::int32_t s = at.a * k; s < a_end; ++s)
            for (std::int32_t t = at.a == at.b ? s + 1 : at.b * k; t < b_end; ++t)
                if (tree.element_box[std::size_t(s)].meets(tree.element_box[std::size_t(t)]))
                    visit(tree.order[std::size_t(s)], tree.order[std::size_t(t)]);
    }
}

}  // namespace bem2d
