// What a plan of the fast boundary sums holds: the tree with its lists, the elements and the
// targets in tree order, and the expansion order and frames. Read-only once built.
#pragma once

#include <cstdint>
#include <vector>

#include "fmm/box_tree.h"
#include "fmm/boundary_sums.h"
#include "fmm/expansions.h"
#include "fmm/interaction_lists.h"
#include "fmm/source_element.h"

namespace bem2d {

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
    std::vector<double> target_xy;                // tree order, pairs
    std::vector<std::int32_t> source_leaves;      // leaves with elements
    std::vector<std::int32_t> target_leaves;      // leaves with targets

    // Tree position → caller's index, for the elements and for the targets.
    const std::vector<std::int32_t>& element_order() const { return tree.source_order; }
    const std::vector<std::int32_t>& target_order() const {
        return tree.targets_are_sources ? tree.source_order : tree.target_order;
    }
};

}  // namespace bem2d
