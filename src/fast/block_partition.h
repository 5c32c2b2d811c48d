// The blocks of the matrix in cluster order: a dense block on the diagonal for every leaf
// cluster, and for every split cluster the two blocks between its children, held at low rank
// (the off-diagonal blocks of a hierarchically off-diagonal low-rank matrix).
#pragma once

#include <cstdint>
#include <vector>

#include "fast/cluster_tree.h"

namespace bem2d {

struct BlockPartition {
    std::vector<std::int32_t> dense_leaves;  // leaf clusters: their diagonal block is kept whole
    std::vector<std::int32_t> split;         // split clusters, children c, c + 1 of first_child
};

BlockPartition partition_blocks(const ClusterTree& tree);

}  // namespace bem2d
