// The dual traversal: starting from (root, root), a pair of boxes is either well separated
// (M2L), or two leaves (near field), or the larger box is split and its children are visited.
// Every (target, element) pair is covered by exactly one box pair. The traversal runs in one
// fixed order, so each box's lists come out in the same order on every run.
#include <cmath>

#include "fmm/interaction_lists.h"

namespace bem2d::fmm {
namespace {

struct Traversal {
    const BoxTree& tree;
    double separation;
    std::int64_t direct_pairs;
    std::vector<std::vector<std::int32_t>> far, near;

    void visit(std::int32_t a, std::int32_t b) {
        const TreeBox& ta = tree.boxes[std::size_t(a)];
        const TreeBox& sb = tree.boxes[std::size_t(b)];
        if (target_count(ta) == 0 || source_count(sb) == 0) return;
        const double dx = ta.cx - sb.cx, dy = ta.cy - sb.cy;
        const double distance = std::sqrt(dx * dx + dy * dy);
        if (ta.target_radius + sb.source_radius < separation * distance) {
            const bool cheap = is_leaf(ta) && std::int64_t(target_count(ta)) * source_count(sb) <= direct_pairs;
            (cheap ? near : far)[std::size_t(a)].push_back(b);
            return;
        }
        if (is_leaf(ta) && is_leaf(sb)) {
            near[std::size_t(a)].push_back(b);
            return;
        }
        const bool split_target = is_leaf(sb) || (!is_leaf(ta) && ta.half_width >= sb.half_width);
        if (split_target) {
            for (std::int32_t c = ta.first_child; c < ta.first_child + ta.n_children; ++c) visit(c, b);
        } else {
            for (std::int32_t c = sb.first_child; c < sb.first_child + sb.n_children; ++c) visit(a, c);
        }
    }
};

BoxLists compress(const std::vector<std::vector<std::int32_t>>& rows) {
    BoxLists lists;
    lists.begin.reserve(rows.size() + 1);
    lists.begin.push_back(0);
    for (const auto& row : rows) lists.begin.push_back(lists.begin.back() + std::int64_t(row.size()));
    lists.entries.reserve(std::size_t(lists.begin.back()));
    for (const auto& row : rows) lists.entries.insert(lists.entries.end(), row.begin(), row.end());
    return lists;
}

}  // namespace

InteractionLists build_interaction_lists(const BoxTree& tree, double separation, std::int64_t direct_pairs) {
    Traversal t{tree, separation, direct_pairs, {}, {}};
    t.far.resize(tree.boxes.size());
    t.near.resize(tree.boxes.size());
    if (!tree.boxes.empty()) t.visit(0, 0);
    return {compress(t.far), compress(t.near)};
}

}  // namespace bem2d::fmm
