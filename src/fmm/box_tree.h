// The adaptive quadtree of the fast boundary sums, over the elements (placed by their collocation
// points) and the targets together. Boxes are stored level by level, root first; the children of
// a box are consecutive, and the elements and the targets of every box are consecutive in tree
// order, so a box's contents are two index ranges.
#pragma once

#include <cstdint>
#include <vector>

namespace bem2d::fmm {

struct TreeBox {
    double cx, cy, half_width;
    std::int32_t level, parent;            // parent −1 for the root
    std::int32_t first_child, n_children;  // n_children 0 for a leaf
    std::int32_t source_begin, source_end;  // elements, in tree order
    std::int32_t target_begin, target_end;  // targets, in tree order
    double source_radius, target_radius;   // from the centre, holding every element end, every target
};

struct BoxTree {
    std::vector<TreeBox> boxes;
    std::vector<std::int32_t> level_begin;  // the boxes of level l are level_begin[l]..level_begin[l + 1]−1
    std::vector<std::int32_t> source_order;  // tree position → element index
    std::vector<std::int32_t> target_order;  // tree position → target index
    bool targets_are_sources = false;       // one point set and one order for both
};

// A box with more than leaf_size elements and targets together is split into its non-empty
// quarters, down to max_level (which stops the splitting of coincident points).
// With targets_are_sources the target points are the source points (target_xy is not read).
BoxTree build_box_tree(const double* source_xy, std::int32_t n_sources, const double* target_xy,
                       std::int32_t n_targets, bool targets_are_sources, std::int32_t leaf_size, std::int32_t max_level);

inline bool is_leaf(const TreeBox& b) { return b.n_children == 0; }
inline std::int32_t source_count(const TreeBox& b) { return b.source_end - b.source_begin; }
inline std::int32_t target_count(const TreeBox& b) { return b.target_end - b.target_begin; }

}  // namespace bem2d::fmm
