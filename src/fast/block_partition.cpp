// Listing the dense and the low-rank blocks of the cluster tree.
#include "fast/block_partition.h"

namespace bem2d {

BlockPartition partition_blocks(const ClusterTree& tree) {
    BlockPartition partition;
    for (std::size_t c = 0; c < tree.clusters.size(); ++c)
        (tree.clusters[c].first_child < 0 ? partition.dense_leaves : partition.split).push_back(std::int32_t(c));
    return partition;
}

}  // namespace bem2d
