// The approximate inverse of the collocation matrix held on the cluster tree: dense LU factors
// of the leaf blocks, low-rank blocks between the two children of every split cluster, and
// the factorisation of each split cluster by the Sherman–Morrison–Woodbury formula on top of
// its children's. Everything is in cluster order.
#pragma once

#include <cstdint>
#include <vector>

#include "core/bem_problem.h"
#include "fast/block_partition.h"
#include "fast/cluster_tree.h"
#include "fast/low_rank_block.h"

namespace bem2d {

struct CompressedInverse {
    // The blocks and factors are those of A·D, D = diag(column_scale): the columns of the
    // small elements' fluxes taken up to the size of the others (unknown_column_scales in
    // compressed_inverse.cpp), so that D·(inverse) is the approximate inverse of A.
    std::vector<double> column_scale;  // cluster order
    std::vector<Cluster> clusters;
    BlockPartition partition;
    // Leaf cluster c: the LU factors of its diagonal block (dgetrf's layout) and pivots.
    std::vector<std::vector<double>> leaf_lu;
    std::vector<std::vector<int>> leaf_pivots;
    // Split cluster c with children a, b: A(a, b) ≈ upper.u·upper.vᵀ, A(b, a) ≈ lower.u·lower.vᵀ.
    // Once factored, upper.u holds A(a, a)⁻¹·upper.u and lower.u holds A(b, b)⁻¹·lower.u, each
    // solved in double and rounded to float.
    std::vector<FloatLowRankBlock> upper, lower;
    // Split cluster c: LU of the capacitance matrix [I, V₁ᵀY₂; V₂ᵀY₁, I] of the formula.
    std::vector<std::vector<double>> capacitance_lu;
    std::vector<std::vector<int>> capacitance_pivots;

    // First position (cluster order) of an exactly zero pivot in a leaf or capacitance factor,
    // −1 when there is none; such a pivot is replaced by 1 so that the inverse stays usable.
    std::int32_t singular_position = -1;
    // Smallest and largest |pivot| over every factor: a hint of how near singular the matrix is.
    double smallest_pivot = 0.0, largest_pivot = 0.0;
    std::int64_t stored_bytes = 0;  // held by the blocks, factors and pivots
    std::int32_t largest_rank = 0;
};

// The blocks: the dense leaf blocks and the low-rank cross blocks of every split cluster at
// the given tolerance (see compress_block).
CompressedInverse compress_matrix_blocks(const BemProblem& clustered, const ClusterTree& tree, double tolerance);

// Factors the compressed matrix in place, from the leaves up.
void factor_compressed_inverse(CompressedInverse& inverse);

// x ← D·(compressed A·D)⁻¹·x, the approximate A⁻¹·x, for x in cluster order (n_elements values).
void apply_compressed_inverse(const CompressedInverse& inverse, double* x);

}  // namespace bem2d
