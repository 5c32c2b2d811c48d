// Building the tree of element boxes: midpoints sorted along the Z-order curve, leaves of a few
// consecutive elements, and the levels above them pair by pair.
// The curve is taken at 2^16 steps a side and sorted by a stable radix sort: elements in one step
// keep the deck's order, which along a boundary is mostly the order of its loops already.
#include "bem/element_box_tree.h"

#include <algorithm>
#include <cmath>

namespace bem2d {
namespace {

// The 16 bits of v spread to the even bits of the result.
std::uint32_t spread_bits(std::uint32_t v) {
    v = (v | (v << 8)) & 0x00ff00ffu;
    v = (v | (v << 4)) & 0x0f0f0f0fu;
    v = (v | (v << 2)) & 0x33333333u;
    v = (v | (v << 1)) & 0x55555555u;
    return v;
}

// The positions 0..count−1 in ascending order of their keys, equal keys in order of position:
// four passes over the bytes of the keys, least significant first.
std::vector<std::int32_t> stable_order_of(const std::vector<std::uint32_t>& keys) {
    const std::size_t count = keys.size();
    std::vector<std::int32_t> order(count), next(count);
    for (std::size_t k = 0; k < count; ++k) order[k] = std::int32_t(k);
    for (int shift = 0; shift < 32; shift += 8) {
        std::size_t start[257] = {};
        for (std::size_t k = 0; k < count; ++k) ++start[((keys[k] >> shift) & 0xff) + 1];
        if (start[((keys[0] >> shift) & 0xff) + 1] == count) continue;  // one value of this byte: order stands
        for (int b = 0; b < 256; ++b) start[b + 1] += start[b];
        for (std::size_t k = 0; k < count; ++k) {
            const std::int32_t at = order[k];
            next[start[(keys[std::size_t(at)] >> shift) & 0xff]++] = at;
        }
        order.swap(next);
    }
    return order;
}

ElementBox united(const ElementBox& a, const ElementBox& b) {
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// The grid of build_element_box_tree: about 4 cells per element, so that along a smooth boundary
// a few per cent of the cells are reached; given up (grid_size 0) where the boxes would set more
// than kMostMarks bits in all, as very long elements across the grid do.
void mark_reached_cells(ElementBoxTree& tree) {
    const double n = double(tree.order.size());
    std::int32_t g = 16;
    while (g < 4096 && double(g) * double(g) < 4.0 * n) g *= 2;
    const std::size_t cells = std::size_t(g) * std::size_t(g), most_marks = 8 * cells + 16 * std::size_t(n);
    tree.grid_size = g;
    tree.all = tree.box(tree.levels() - 1, 0);
    tree.cell_x = (tree.all.x1 - tree.all.x0) / g;
    tree.cell_y = (tree.all.y1 - tree.all.y0) / g;
    tree.reached.assign((cells + 63) / 64, 0);
    std::size_t marks = 0;
    for (const ElementBox& b : tree.element_box) {
        const std::int32_t c0 = tree.column(b.x0), c1 = tree.column(b.x1), r0 = tree.row(b.y0), r1 = tree.row(b.y1);
        marks += std::size_t(c1 - c0 + 1) * std::size_t(r1 - r0 + 1);
        if (marks > most_marks) {
            tree.grid_size = 0;
            tree.reached.clear();
            return;
        }
        for (std::int32_t r = r0; r <= r1; ++r)
            for (std::int32_t c = c0; c <= c1; ++c) {
                const std::size_t cell = std::size_t(r) * std::size_t(g) + std::size_t(c);
                tree.reached[cell / 64] |= std::uint64_t(1) << (cell % 64);
            }
    }
}

}  // namespace

ElementBoxTree build_element_box_tree(const BemProblem& p) {
    ElementBoxTree tree;
    const std::int32_t n = p.n_elements;
    std::vector<ElementBox> boxes;
    std::vector<std::int32_t> kept;
    boxes.reserve(std::size_t(std::max(n, 0)));
    kept.reserve(std::size_t(std::max(n, 0)));
    ElementBox all{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (std::int32_t e = 0; e < n; ++e) {
        const std::size_t a = std::size_t(p.element_nodes[2 * std::size_t(e)] - 1);
        const std::size_t b = std::size_t(p.element_nodes[2 * std::size_t(e) + 1] - 1);
        const double x1 = p.node_xy[2 * a], y1 = p.node_xy[2 * a + 1], x2 = p.node_xy[2 * b], y2 = p.node_xy[2 * b + 1];
        if (!(std::isfinite(x1) && std::isfinite(y1) && std::isfinite(x2) && std::isfinite(y2))) continue;
        const ElementBox box{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
        boxes.push_back(box);
        kept.push_back(e);
        all = united(all, box);
    }
    if (kept.empty()) return tree;
    // Midpoints scaled to 16-bit integers over the box of all elements (in halves, so that a box
    // as wide as the largest double does not overflow).
    std::vector<std::uint32_t> keys(kept.size());
    const double half_x = 0.5 * all.x0, half_y = 0.5 * all.y0;
    const double width = 0.5 * all.x1 - half_x, height = 0.5 * all.y1 - half_y;
    const double sx = width > 0 ? 65535.0 / width : 0.0, sy = height > 0 ? 65535.0 / height : 0.0;
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const ElementBox& b = boxes[k];
        const double mx = 0.25 * b.x0 + 0.25 * b.x1 - half_x, my = 0.25 * b.y0 + 0.25 * b.y1 - half_y;
        const auto scaled = [](double v) { return std::uint32_t(std::clamp(v, 0.0, 65535.0)); };
        keys[k] = spread_bits(scaled(mx * sx)) | (spread_bits(scaled(my * sy)) << 1);
    }
    const std::vector<std::int32_t> sorted = stable_order_of(keys);
    tree.order.resize(kept.size());
    tree.element_box.resize(kept.size());
    for (std::size_t s = 0; s < sorted.size(); ++s) {
        tree.order[s] = kept[std::size_t(sorted[s])];
        tree.element_box[s] = boxes[std::size_t(sorted[s])];
    }
    const std::size_t count = kept.size(), leaves = (count + ElementBoxTree::kLeafSize - 1) / ElementBoxTree::kLeafSize;
    tree.boxes.resize(leaves);
    tree.level_begin = {0, std::int32_t(leaves)};
    for (std::size_t k = 0; k < leaves; ++k) {
        const std::size_t begin = k * ElementBoxTree::kLeafSize, end = std::min(count, begin + ElementBoxTree::kLeafSize);
        tree.boxes[k] = tree.element_box[begin];
        for (std::size_t s = begin + 1; s < end; ++s) tree.boxes[k] = united(tree.boxes[k], tree.element_box[s]);
    }
    for (std::int32_t l = 0; tree.level_size(l) > 1; ++l) {
        const std::int32_t below = tree.level_size(l), above = (below + 1) / 2;
        tree.boxes.resize(tree.boxes.size() + std::size_t(above));
        tree.level_begin.push_back(tree.level_begin.back() + above);
        for (std::int32_t k = 0; k < above; ++k)
            tree.boxes[std::size_t(tree.level_begin[std::size_t(l) + 1] + k)] =
                2 * k + 1 < below ? united(tree.box(l, 2 * k), tree.box(l, 2 * k + 1)) : tree.box(l, 2 * k);
    }
    mark_reached_cells(tree);
    return tree;
}

}  // namespace bem2d
