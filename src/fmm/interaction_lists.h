// Which source boxes each target box takes by expansion (M2L) and which exactly (the near field),
// found by a dual traversal of the tree. Both lists are in compressed rows: the entries of box b
// are entries[begin[b]..begin[b + 1]−1].
#pragma once

#include <cstdint>
#include <vector>

#include "fmm/box_tree.h"

namespace bem2d::fmm {

struct BoxLists {
    std::vector<std::int64_t> begin;  // one more than there are boxes
    std::vector<std::int32_t> entries;
};

struct InteractionLists {
    BoxLists multipole_to_local;  // source boxes whose multipole adds to the box's local expansion
    BoxLists near_field;          // source boxes whose elements a target leaf takes exactly
};

// A target box A and a source box B are well separated when their target and source radii
// add up to at most `separation` times the distance of their centres; the expansions then
// converge like separation^terms. A well separated pair with at most direct_pairs (target,
// element) pairs, A a leaf, is taken exactly, which costs less than an M2L.
InteractionLists build_interaction_lists(const BoxTree& tree, double separation, std::int64_t direct_pairs);

}  // namespace bem2d::fmm
