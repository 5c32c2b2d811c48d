// Building the cluster tree by median cuts, and the boundary copy in cluster order.
#include "fast/cluster_tree.h"

#include <algorithm>
#include <cstring>

#include "core/run_failure.h"

namespace bem2d {

ClusterTree build_cluster_tree(const BemProblem& p, std::int32_t leaf_size) {
    ClusterTree tree;
    const std::int32_t n = p.n_elements > 0 ? p.n_elements : 0;
    tree.element_at.resize(std::size_t(n));
    for (std::int32_t k = 0; k < n; ++k) tree.element_at[k] = k;
    tree.clusters.push_back({0, n, -1, 0});
    const double* xy = p.colloc_xy.data();
    // Breadth first, one level at a time, so that the clusters of a level are consecutive.
    for (std::size_t c = 0; c < tree.clusters.size(); ++c) {
        const Cluster cluster = tree.clusters[c];  // a copy: the pushes below may move the array
        const std::int32_t begin = cluster.begin, end = cluster.end;
        if (end - begin <= leaf_size) continue;
        double lo[2] = {xy[2 * tree.element_at[begin]], xy[2 * tree.element_at[begin] + 1]};
        double hi[2] = {lo[0], lo[1]};
        for (std::int32_t k = begin; k < end; ++k)
            for (int d = 0; d < 2; ++d) {
                lo[d] = std::min(lo[d], xy[2 * tree.element_at[k] + d]);
                hi[d] = std::max(hi[d], xy[2 * tree.element_at[k] + d]);
            }
        const int axis = hi[0] - lo[0] >= hi[1] - lo[1] ? 0 : 1;
        const std::int32_t middle = begin + (end - begin) / 2;
        // Ties are broken by element number, so the order never depends on the sort's internals.
        std::nth_element(tree.element_at.begin() + begin, tree.element_at.begin() + middle,
                         tree.element_at.begin() + end, [&](std::int32_t a, std::int32_t b) {
                             const double xa = xy[2 * a + axis], xb = xy[2 * b + axis];
                             return xa < xb || (xa == xb && a < b);
                         });
        const std::int32_t level = cluster.level + 1;
        tree.clusters[c].first_child = std::int32_t(tree.clusters.size());
        tree.clusters.push_back({begin, middle, -1, level});
        tree.clusters.push_back({middle, end, -1, level});
    }
    for (std::size_t c = 0; c < tree.clusters.size(); ++c)
        if (c == 0 || tree.clusters[c].level != tree.clusters[c - 1].level) tree.level_begin.push_back(std::int32_t(c));
    tree.level_begin.push_back(std::int32_t(tree.clusters.size()));
    return tree;
}

BemProblem clustered_boundary(const BemProblem& p, const ClusterTree& tree) {
    BemProblem c;
    c.title = p.title;
    c.n_elements = p.n_elements;
    // The conditions of the elements (kind 3 and its h) without the border of an open region:
    // the copy stands for the N × N part of the system.
    c.options.robin = p.options.robin;
    const std::size_t n = std::size_t(p.n_elements > 0 ? p.n_elements : 0);
    if (!c.node_xy.allocate(2 * n) || !c.element_nodes.allocate(2 * n) || !c.bc.allocate(2 * n) ||
        !c.colloc_xy.allocate(2 * n) || !c.colloc_offset_xy.allocate(2 * n) || !c.normal_xy.allocate(2 * n) ||
        !c.transfer.allocate(p.transfer.size()))
        stop_run("cannot create the boundary in cluster order: not enough memory");
    if (n > 0) std::memcpy(c.node_xy.data(), p.node_xy.data(), 2 * n * sizeof(double));  // no arrays when empty
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t e = std::size_t(tree.element_at[k]);
        for (int d = 0; d < 2; ++d) {
            c.element_nodes[2 * k + d] = p.element_nodes[2 * e + d];
            c.bc[2 * k + d] = p.bc[2 * e + d];
            c.colloc_xy[2 * k + d] = p.colloc_xy[2 * e + d];
            c.colloc_offset_xy[2 * k + d] = p.colloc_offset_xy[2 * e + d];
            c.normal_xy[2 * k + d] = p.normal_xy[2 * e + d];
        }
        if (c.transfer.size() > 0) c.transfer[k] = p.transfer[e];
    }
    return c;
}

}  // namespace bem2d
