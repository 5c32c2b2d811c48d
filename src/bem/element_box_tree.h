// A tree of boxes over the elements, for the questions "which elements may touch this point" and
// "which pairs of elements may touch each other" in about log N per answer: the elements sorted
// along a space-filling curve through their midpoints, in leaves of a few, and every level above
// the union of two boxes of the level below.
#pragma once

#include <algorithm>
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
    // The boxes of every level in one array, level l at boxes[level_begin[l] ..
    // level_begin[l + 1]): level 0 the leaves, box k holding the elements at tree positions
    // kLeafSize·k onwards; box k of level l + 1 the union of boxes 2k and 2k + 1 of level l; the
    // last level has one box, the root.
    std::vector<ElementBox> boxes;
    std::vector<std::int32_t> level_begin;
    std::int32_t levels() const { return std::int32_t(level_begin.size()) - 1; }

    // A grid of grid_size² cells over the box of all elements, a bit set for every cell that some
    // element's box reaches: most field points lie in a cell no element reaches, and are done
    // with one look. Cells are found by one rounded formula, monotone in x and y, for the boxes'
    // corners and for the points alike, so a point in a box is always in a cell it set.
    ElementBox all{};
    std::int32_t grid_size = 0;  // 0: no grid, every point is looked up in the tree
    double cell_x = 0, cell_y = 0;
    std::vector<std::uint64_t> reached;
    std::int32_t column(double x) const {
        const double c = cell_x > 0 ? (x - all.x0) / cell_x : 0.0;
        return std::int32_t(std::clamp(c, 0.0, double(grid_size - 1)));
    }
    std::int32_t row(double y) const {
        const double c = cell_y > 0 ? (y - all.y0) / cell_y : 0.0;
        return std::int32_t(std::clamp(c, 0.0, double(grid_size - 1)));
    }
    bool may_hold(double x, double y) const {
        if (!all.holds(x, y)) return false;
        if (grid_size == 0) return true;
        const std::size_t cell = std::size_t(row(y)) * std::size_t(grid_size) + std::size_t(column(x));
        return (reached[cell / 64] >> (cell % 64)) & 1;
    }
    std::int32_t level_size(std::int32_t l) const { return level_begin[std::size_t(l) + 1] - level_begin[std::size_t(l)]; }
    const ElementBox& box(std::int32_t l, std::int32_t k) const { return boxes[std::size_t(level_begin[std::size_t(l)] + k)]; }
};

// Elements with a coordinate that is not a number, or infinite, are left out: nothing can be
// said of where they lie, and the geometry checks warn about them.
ElementBoxTree build_element_box_tree(const BemProblem& problem);

// Calls visit(element) for every element whose box holds the point (x, y). Boxes are tested
// before they are stacked: most points lie in no box below the first few levels.
template <class Visit>
void for_each_element_boxing(const ElementBoxTree& tree, double x, double y, Visit&& visit) {
    if (tree.levels() < 1 || !tree.may_hold(x, y)) return;
    struct Entry {
        std::int32_t level, box;
    };
    Entry stack[2 * 40];  // one more per level at most: the depth is below 32
    int top = 0;
    stack[top++] = {tree.levels() - 1, 0};
    const std::int32_t n = std::int32_t(tree.order.size());
    while (top > 0) {
        const Entry at = stack[--top];
        if (at.level == 0) {
            const std::int32_t end = std::min<std::int32_t>(n, (at.box + 1) * ElementBoxTree::kLeafSize);
            for (std::int32_t s = at.box * ElementBoxTree::kLeafSize; s < end; ++s)
                if (tree.element_box[std::size_t(s)].holds(x, y)) visit(tree.order[std::size_t(s)]);
            continue;
        }
        const std::int32_t below = at.level - 1, size = tree.level_size(below);
        for (std::int32_t c = 2 * at.box + 1; c >= 2 * at.box; --c)
            if (c < size && tree.box(below, c).holds(x, y)) stack[top++] = {below, c};
    }
}

// Calls visit(e, f) once for every pair of distinct elements whose boxes meet.
template <class Visit>
void for_each_pair_of_meeting_boxes(const ElementBoxTree& tree, Visit&& visit) {
    if (tree.levels() < 1) return;
    struct Entry {
        std::int32_t level, a, b;  // a ≤ b, boxes of one level
    };
    std::vector<Entry> stack{{tree.levels() - 1, 0, 0}};
    const std::int32_t n = std::int32_t(tree.order.size());
    while (!stack.empty()) {
        const Entry at = stack.back();
        stack.pop_back();
        if (!tree.box(at.level, at.a).meets(tree.box(at.level, at.b))) continue;
        if (at.level > 0) {
            const std::int32_t below = tree.level_size(at.level - 1);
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
