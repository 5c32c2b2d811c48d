// The binary tree of element clusters: the elements reordered so that every cluster is a range
// of consecutive positions, and each cluster split in two along the longer side of its box.
#pragma once

#include <cstdint>
#include <vector>

#include "core/bem_problem.h"

namespace bem2d {

// Positions begin..end−1 in cluster order; the two children of a split cluster are
// first_child and first_child + 1 (−1 for a leaf).
struct Cluster {
    std::int32_t begin, end;
    std::int32_t first_child;
    std::int32_t level;
};

struct ClusterTree {
    std::vector<std::int32_t> element_at;  // position in cluster order → element (0-based)
    std::vector<Cluster> clusters;         // breadth first: the root is cluster 0
    std::vector<std::int32_t> level_begin;  // clusters of level l: level_begin[l] .. level_begin[l + 1] − 1
    int levels() const { return int(level_begin.size()) - 1; }
};

// Splits the collocation points of the elements until a cluster holds at most leaf_size. A
// cluster is cut across the longer side of its bounding box at the median point, so both halves
// hold near-equal counts: separate loops, and far parts of one loop, end in separate clusters
// after a few cuts, and every level has about twice the clusters of the one above.
ClusterTree build_cluster_tree(const BemProblem& problem, std::int32_t leaf_size);

// A private copy of the boundary with its elements in cluster order (the nodes unchanged), so
// that the project's kernels see every cluster as a range of element indices. It has no field
// points, no right-hand side and no matrix.
BemProblem clustered_boundary(const BemProblem& problem, const ClusterTree& tree);

}  // namespace bem2d
