// What a plan of the fast boundary sums holds: the tree with its lists, the elements and the
// targets in tree order, and the expansion order and frames. Read-only once built.
#pragma once

#include <cstdint>
#include <vector>

#include "fmm/box_tree.h"
#include "fmm/boundary_sums.h"
#include "fmm/expansions.h"
#include "fmm/interaction_lists.h"
#include "fmm/near_field.h"
#include "fmm/source_element.h"

namespace bem2d {

// The number of expansion terms a tolerance asks for.
int terms_for_tolerance(double tolerance);

struct BoundarySumsPlan {
    TargetKind kind;
    double tolerance;
    int terms;          // expansions run from power 0 to power `terms`
    double separation;  // of the well separated pairs
    std::int32_t n_elements, n_targets;
    fmm::BoxTree tree;
    fmm::InteractionLists lists;
    std::vector<fmm::ExpansionFrame> frames;      // per box: its centre and scale
    std::vector<fmm::SourceElement> elements;     // tree order
    std::vector<std::int32_t> target_leaves;      // leaves with targets
    std::vector<std::int32_t> target_leaf_of;     // per box: its index in target_leaves, or −1
    // The cut of the tree for the threads: the subtree roots are the boxes of one level (the
    // first with enough boxes to share out) and the leaves above it; the boxes above the cut,
    // root first, level by level, are the rest.
    std::vector<std::int32_t> subtree_roots;
    std::vector<std::int32_t> boxes_above_cut;
    // The targets in slots, leaf after leaf: leaf target_leaves[k] has the slots
    // leaf_slots[k]..leaf_slots[k + 1]−1, its targets in tree order and then copies of its last
    // one up to a whole number of near-field blocks.
    std::vector<std::int32_t> leaf_slots;
    std::vector<double> slot_xy;                  // pairs
    std::vector<double> slot_offset_xy;           // pairs, collocation targets only (else empty)
    std::vector<std::int32_t> slot_target;        // the caller's index of the target, −1 for a copy

    // Tree position → caller's index, for the elements and for the targets.
    const std::vector<std::int32_t>& element_order() const { return tree.source_order; }
    const std::vector<std::int32_t>& target_order() const {
        return tree.targets_are_sources ? tree.source_order : tree.target_order;
    }

    // The slots of target leaf k (in target_leaves) for the near field, accumulating into sums
    // (indexed by slot) and the gradients where given.
    fmm::NearFieldTargets leaf_targets(std::int32_t k, double* sums, double* grad_x = nullptr,
                                       double* grad_y = nullptr) const {
        const fmm::TreeBox& box = tree.boxes[std::size_t(target_leaves[std::size_t(k)])];
        return {slot_xy.data(),
                sums,
                leaf_slots[std::size_t(k)],
                leaf_slots[std::size_t(k) + 1],
                kind == TargetKind::collocation_points ? box.target_begin : -1,
                slot_offset_xy.empty() ? nullptr : slot_offset_xy.data(),
                grad_x,
                grad_y};
    }
};

}  // namespace bem2d
