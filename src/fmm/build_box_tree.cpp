// Building the quadtree level by level: the boxes of one level are split in parallel, each
// over its own ranges of the index arrays, and their children are appended in box order, so
// the tree does not depend on the number of threads.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "fmm/box_tree.h"

namespace bem2d::fmm {
namespace {

int quarter_of(double x, double y, const TreeBox& b) { return (x >= b.cx ? 1 : 0) + (y >= b.cy ? 2 : 0); }

// Sorts order[begin..end) by quarter of box b (stably), using scratch; counts[q] gets the sizes.
void split_by_quarter(const double* xy, std::int32_t* order, std::int32_t* scratch, std::int32_t begin,
                      std::int32_t end, const TreeBox& b, std::int32_t counts[4]) {
    std::fill(counts, counts + 4, 0);
    for (std::int32_t i = begin; i < end; ++i) {
        const std::int32_t k = order[i];
        ++counts[quarter_of(xy[2 * std::size_t(k)], xy[2 * std::size_t(k) + 1], b)];
    }
    std::int32_t next[4] = {begin, begin + counts[0], begin + counts[0] + counts[1],
                            begin + counts[0] + counts[1] + counts[2]};
    for (std::int32_t i = begin; i < end; ++i) {
        const std::int32_t k = order[i];
        scratch[next[quarter_of(xy[2 * std::size_t(k)], xy[2 * std::size_t(k) + 1], b)]++] = k;
    }
    std::copy(scratch + begin, scratch + end, order + begin);
}

void extend_bounds(const double* xy, std::int32_t n, double bounds[4]) {
    for (std::int32_t i = 0; i < n; ++i) {
        const double x = xy[2 * std::size_t(i)], y = xy[2 * std::size_t(i) + 1];
        bounds[0] = std::min(bounds[0], x);
        bounds[1] = std::max(bounds[1], x);
        bounds[2] = std::min(bounds[2], y);
        bounds[3] = std::max(bounds[3], y);
    }
}

}  // namespace

BoxTree build_box_tree(const double* source_xy, std::int32_t n_sources, const double* target_xy,
                       std::int32_t n_targets, bool targets_are_sources, std::int32_t leaf_size, std::int32_t max_level) {
    BoxTree tree;
    tree.targets_are_sources = targets_are_sources;
    if (targets_are_sources) target_xy = source_xy;
    tree.source_order.resize(std::size_t(n_sources));
    std::iota(tree.source_order.begin(), tree.source_order.end(), 0);
    if (!targets_are_sources) {
        tree.target_order.resize(std::size_t(n_targets));
        std::iota(tree.target_order.begin(), tree.target_order.end(), 0);
    }

    double bounds[4] = {HUGE_VAL, -HUGE_VAL, HUGE_VAL, -HUGE_VAL};
    extend_bounds(source_xy, n_sources, bounds);
    if (!targets_are_sources) extend_bounds(target_xy, n_targets, bounds);
    if (!(bounds[0] <= bounds[1])) bounds[0] = bounds[1] = 0.0;
    if (!(bounds[2] <= bounds[3])) bounds[2] = bounds[3] = 0.0;
    TreeBox root{};
    root.cx = 0.5 * (bounds[0] + bounds[1]);
    root.cy = 0.5 * (bounds[2] + bounds[3]);
    // A little wider than the points, so that every point is strictly inside; never zero wide,
    // since the box sizes scale the expansions.
    const double extent = std::max(bounds[1] - bounds[0], bounds[3] - bounds[2]);
    const double floor = 1e-12 * std::max({1.0, std::fabs(root.cx), std::fabs(root.cy)});
    root.half_width = std::max(0.5 * extent * (1.0 + 1e-9), floor);
    root.parent = -1;
    root.source_end = n_sources;
    root.target_end = targets_are_sources ? n_sources : n_targets;
    tree.boxes.push_back(root);
    tree.level_begin = {0};

    // One scratch array per point set: the boxes of a level are split at once, and a box's element
    // range and another box's target range may cover the same positions.
    std::vector<std::int32_t> source_scratch(static_cast<std::size_t>(n_sources));
    std::vector<std::int32_t> target_scratch(targets_are_sources ? 0 : std::size_t(n_targets));
    for (std::int32_t level = 0;; ++level) {
        const std::int32_t first = tree.level_begin.back(), last = std::int32_t(tree.boxes.size());
        if (first == last) break;
        tree.level_begin.push_back(last);
        if (level == max_level) continue;
        // counts[box − first][0..3] sources, [4..7] targets of each quarter; all zero when not split.
        std::vector<std::int32_t> counts(std::size_t(last - first) * 8, 0);
#pragma omp parallel for schedule(dynamic, 64) if (last - first >= 2048)
        for (std::int32_t b = first; b < last; ++b) {
            const TreeBox& box = tree.boxes[std::size_t(b)];
            if (source_count(box) + (targets_are_sources ? 0 : target_count(box)) <= leaf_size) continue;
            std::int32_t* c = counts.data() + std::size_t(b - first) * 8;
            split_by_quarter(source_xy, tree.source_order.data(), source_scratch.data(), box.source_begin, box.source_end,
                             box, c);
            if (targets_are_sources)
                std::copy(c, c + 4, c + 4);
            else
                split_by_quarter(target_xy, tree.target_order.data(), target_scratch.data(), box.target_begin,
                                 box.target_end, box, c + 4);
        }
        for (std::int32_t b = first; b < last; ++b) {
            const std::int32_t* c = counts.data() + std::size_t(b - first) * 8;
            if (c[0] + c[1] + c[2] + c[3] + c[4] + c[5] + c[6] + c[7] == 0) continue;
            TreeBox& box = tree.boxes[std::size_t(b)];
            box.first_child = std::int32_t(tree.boxes.size());
            const TreeBox parent = box;
            std::int32_t source = parent.source_begin, target = parent.target_begin;
            for (int q = 0; q < 4; ++q) {
                if (c[q] + c[4 + q] == 0) continue;
                TreeBox child{};
                child.half_width = 0.5 * parent.half_width;
                child.cx = parent.cx + ((q & 1) ? child.half_width : -child.half_width);
                child.cy = parent.cy + ((q & 2) ? child.half_width : -child.half_width);
                child.level = level + 1;
                child.parent = b;
                child.source_begin = source;
                child.source_end = source += c[q];
                child.target_begin = target;
                child.target_end = target += c[4 + q];
                tree.boxes.push_back(child);
            }
            tree.boxes[std::size_t(b)].n_children = std::int32_t(tree.boxes.size()) - parent.first_child;
        }
    }
    return tree;
}

}  // namespace bem2d::fmm
