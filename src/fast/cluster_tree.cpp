// Building the cluster tree by median cuts, and the boundary copy in cluster order.
#include "fast/cluster_tree.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/run_failure.h"

namespace bem2d {

ClusterTree build_cluster_tree(const BemProblem& p, std::int32_t leaf_size) {
    ClusterTree tree;
    const std::int32_t n = p.n_elements > 0 ? p.n_elements : 0;
    tree.element_at.resize(std::size_t(n));
    for (std::int32_t k = 0; k < n; ++k) tree.element_at[k] = k;
    tree.clusters.push_back({0, n, -1, 0});
    const double* xy = p.colloc_xy.data();
    // Breadth first, one level at a time, so that the clusters of a level are consecutive. The
    // clusters of a level hold disjoint ranges and are cut in parallel; each cut depends on its
    // own range alone, so the tree is the same for any number of threads.
    for (std::size_t level_begin = 0; level_begin < tree.clusters.size();) {
        const std::size_t level_end = tree.clusters.size();
        const std::int64_t count = std::int64_t(level_end - level_begin);
        std::vector<std::int32_t> middle(std::size_t(count), -1);  // −1: not cut
#pragma omp parallel for schedule(dynamic, 1) if (tree.clusters[level_begin].end - tree.clusters[level_begin].begin >= 4096 || count >= 64)
        for (std::int64_t c = 0; c < count; ++c) {
            const Cluster& cluster = tree.clusters[level_begin + std::size_t(c)];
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
            const std::int32_t m = begin + (end - begin) / 2;
            // Ties are broken by element number, so the order never depends on the sort's internals.
            std::nth_element(tree.element_at.begin() + begin, tree.element_at.begin() + m,
                             tree.element_at.begin() + end, [&](std::int32_t a, std::int32_t b) {
                                 const double xa = xy[2 * a + axis], xb = xy[2 * b + axis];
                                 return xa < xb || (xa == xb && a < b);
                             });
            middle[std::size_t(c)] = m;
        }
        for (std::int64_t c = 0; c < count; ++c) {
            if (middle[std::size_t(c)] < 0) continue;
            const Cluster cluster = tree.clusters[level_begin + std::size_t(c)];  // a copy: the pushes move the array
            tree.clusters[level_begin + std::size_t(c)].first_child = std::int32_t(tree.clusters.size());
            tree.clusters.push_back({cluster.begin, middle[std::size_t(c)], -1, cluster.level + 1});
            tree.clusters.push_back({middle[std::size_t(c)], cluster.end, -1, cluster.level + 1});
        }
        level_begin = level_end;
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
    const std::int64_t count = std::int64_t(n);
#pragma omp parallel for schedule(static) if (count >= 65536)
    for (std::int64_t position = 0; position < count; ++position) {
        const std::size_t k = std::size_t(position), e = std::size_t(tree.element_at[k]);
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
