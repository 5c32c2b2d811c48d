// Compression and recursive factorisation of the matrix on the cluster tree. The low-rank
// factors are stored in float, at half the memory, and every product with them is computed in
// double: the inverse stays one fixed linear operator, as left-preconditioned GMRES needs.
//
// Scheduling: every block, leaf factor and split cluster is computed in a fixed order of its own
// arithmetic, the products with the factors of the clusters near the root in row blocks of a fixed
// length whose parts are added in block order (tasks share the blocks out), and BLAS runs
// single-threaded inside the parallel regions; the threads only decide which piece is done when.
// A small inverse is applied from the calling thread outside any parallel region, with one
// right-hand side, where no library call splits a sum. So the result is the same bits for any
// thread count.
#include "fast/compressed_inverse.h"

#include <omp.h>

#include <algorithm>
#include <cmath>

#include "bem/element_influence.h"
#include "core/element_terms.h"
#include "core/floating_point_mode.h"
#include "fast/lapack.h"
#include "fast/matrix_columns.h"

namespace bem2d {
namespace {

// Below this many rows the two children of a cluster are solved one after the other on the
// same thread: a task costs more than their work.
constexpr std::int32_t kRowsPerTask = 4096;

// Rows of a float factor taken at a time in a product: the rows of the right-hand sides they
// meet stay in cache across the factor's columns, and the double copy of the rows that dgemm
// needs stays small.
constexpr int kRowsPerChunk = 512;

std::int32_t size_of(const Cluster& c) { return c.end - c.begin; }

template <typename T>
std::int64_t bytes_of(const std::vector<T>& a) {
    return std::int64_t(a.size() * sizeof(T));
}

// Rows i0..i0+rows−1 of a float factor (leading dimension ld, k columns) in double, in a buffer
// of the calling thread's own: no task scheduling point comes between its filling and its use.
const double* widened_rows(const float* factor, int ld, int i0, int rows, int k) {
    thread_local std::vector<double> buffer;
    buffer.resize(std::size_t(rows) * k);
    for (int l = 0; l < k; ++l)
        for (int i = 0; i < rows; ++i) buffer[i + std::size_t(l) * rows] = factor[i0 + i + std::size_t(l) * ld];
    return buffer.data();
}

// Rows per block of a product with a factor: the unit of the work shared among a team's threads
// and of the partial sums, fixed, so that every sum is the same whichever thread takes a block.
// A product of this many blocks or more is shared out as tasks when it runs in a team (the
// levels near the root of the tree, whose few clusters would otherwise each hold one thread).
constexpr int kRowsPerBlock = 8192;
constexpr int kBlocksToShare = 4;

// Calls body(block, first row, end row) for the row blocks of 0..n−1.
template <class Body>
void for_row_blocks(int n, Body&& body) {
    const int blocks = (n + kRowsPerBlock - 1) / kRowsPerBlock;
    if (blocks >= kBlocksToShare && omp_in_parallel()) {
#pragma omp taskloop grainsize(1) default(shared)
        for (int b = 0; b < blocks; ++b) body(b, b * kRowsPerBlock, std::min(n, (b + 1) * kRowsPerBlock));
    } else {
        for (int b = 0; b < blocks; ++b) body(b, b * kRowsPerBlock, std::min(n, (b + 1) * kRowsPerBlock));
    }
}

// z (k × nrhs, leading dimension ldz) = vᵀ·b for a float factor v (n × k) and b (n × nrhs), in
// double: each row block's part summed on its own, the blocks' parts added in block order. One
// right-hand side (each GMRES step) by loops over v's columns; more (the factorisation of the
// levels above) by dgemm on double copies of v's rows, chunk by chunk.
void multiply_transposed(const float* v, int n, int k, const double* b, int ldb, int nrhs, double* z, int ldz) {
    for (int j = 0; j < nrhs; ++j) std::fill_n(z + std::size_t(j) * ldz, k, 0.0);
    if (k == 0 || n <= 0 || nrhs <= 0) return;  // nothing to sum (a cluster whose sibling has no columns)
    const std::size_t part = std::size_t(k) * nrhs;
    std::vector<double> parts(std::size_t((n + kRowsPerBlock - 1) / kRowsPerBlock) * part, 0.0);
    for_row_blocks(n, [&](int block, int first, int end) {
        double* p = parts.data() + std::size_t(block) * part;  // k × nrhs, leading dimension k
        for (int i0 = first; i0 < end; i0 += kRowsPerChunk) {
            const int rows = std::min(kRowsPerChunk, end - i0);
            if (nrhs == 1) {
                for (int l = 0; l < k; ++l) {
                    const float* column = v + i0 + std::size_t(l) * n;
                    const double* x = b + i0;
                    // The build keeps sums in source order; this one may run over the vector's
                    // lanes, an order as fixed as that for a given build.
                    double sum = 0.0;
#pragma omp simd reduction(+ : sum)
                    for (int i = 0; i < rows; ++i) sum += double(column[i]) * x[i];
                    p[l] += sum;
                }
            } else {
                gemm('T', 'N', k, nrhs, rows, 1.0, widened_rows(v, n, i0, rows, k), rows, b + i0, ldb, 1.0, p, k);
            }
        }
    });
    for (std::size_t block = 0; block < parts.size() / part; ++block)
        for (int j = 0; j < nrhs; ++j)
            for (int l = 0; l < k; ++l) z[l + std::size_t(j) * ldz] += parts[block * part + l + std::size_t(j) * k];
}

// b (n × nrhs, leading dimension ldb) −= y·z for a float factor y (n × k) and z (k × nrhs), in
// double, row block by row block as multiply_transposed; each row has one writer.
void subtract_product(const float* y, int n, int k, const double* z, int ldz, int nrhs, double* b, int ldb) {
    if (k == 0 || n <= 0) return;
    for_row_blocks(n, [&](int, int first, int end) {
        for (int i0 = first; i0 < end; i0 += kRowsPerChunk) {
            const int rows = std::min(kRowsPerChunk, end - i0);
            if (nrhs == 1) {
                double* x = b + i0;
                for (int l = 0; l < k; ++l) {
                    const float* column = y + i0 + std::size_t(l) * n;
                    const double zl = z[l];
                    for (int i = 0; i < rows; ++i) x[i] -= double(column[i]) * zl;
                }
            } else {
                gemm('N', 'N', rows, nrhs, k, -1.0, widened_rows(y, n, i0, rows, k), rows, z, ldz, 1.0, b + i0, ldb);
            }
        }
    });
}

// Records the pivots of one LU factor, and replaces an exactly zero pivot by 1.
void check_pivots(CompressedInverse& inv, std::vector<double>& lu, int n, std::int32_t first_position) {
    std::int32_t singular = -1;
    double smallest = 0.0, largest = 0.0;
    for (int k = 0; k < n; ++k) {
        double& pivot = lu[k + std::size_t(k) * n];
        const double a = std::fabs(pivot);
        if (a == 0.0 && singular < 0) singular = first_position + k;
        if (a > 0.0 && (smallest == 0.0 || a < smallest)) smallest = a;
        largest = std::max(largest, a);
        if (a == 0.0) pivot = 1.0;
    }
#pragma omp critical(bem2d_pivot_record)
    {
        if (singular >= 0 && (inv.singular_position < 0 || singular < inv.singular_position))
            inv.singular_position = singular;
        if (smallest > 0.0 && (inv.smallest_pivot == 0.0 || smallest < inv.smallest_pivot)) inv.smallest_pivot = smallest;
        inv.largest_pivot = std::max(inv.largest_pivot, largest);
    }
}

// b (rows of cluster c, nrhs columns, leading dimension ldb) ← A(c, c)⁻¹·b, with every split
// cluster below c factored.
void solve_cluster(const CompressedInverse& inv, std::int32_t c, double* b, int ldb, int nrhs) {
    const Cluster& cl = inv.clusters[c];
    const int n = size_of(cl);
    if (nrhs <= 0 || n <= 0) return;
    if (cl.first_child < 0) {
        int info = 0;
        dgetrs_("N", &n, &nrhs, inv.leaf_lu[c].data(), &n, inv.leaf_pivots[c].data(), b, &ldb, &info, 1);
        return;
    }
    const std::int32_t first = cl.first_child, second = first + 1;
    const int n1 = size_of(inv.clusters[first]), n2 = size_of(inv.clusters[second]);
    if (n >= kRowsPerTask) {
#pragma omp task default(shared)
        solve_cluster(inv, first, b, ldb, nrhs);
        solve_cluster(inv, second, b + n1, ldb, nrhs);
#pragma omp taskwait
    } else {
        solve_cluster(inv, first, b, ldb, nrhs);
        solve_cluster(inv, second, b + n1, ldb, nrhs);
    }
    const FloatLowRankBlock& up = inv.upper[c];
    const FloatLowRankBlock& low = inv.lower[c];
    const int k1 = up.rank, k2 = low.rank, k = k1 + k2;
    if (k == 0) return;
    // z = [V₁ᵀ·x₂; V₂ᵀ·x₁], solved with the capacitance matrix, then x −= Y·z.
    std::vector<double> z(std::size_t(k) * nrhs);
    multiply_transposed(up.v.data(), n2, k1, b + n1, ldb, nrhs, z.data(), k);
    multiply_transposed(low.v.data(), n1, k2, b, ldb, nrhs, z.data() + k1, k);
    int info = 0;
    dgetrs_("N", &k, &nrhs, inv.capacitance_lu[c].data(), &k, inv.capacitance_pivots[c].data(), z.data(), &k, &info, 1);
    subtract_product(up.u.data(), n1, k1, z.data(), k, nrhs, b, ldb);
    subtract_product(low.u.data(), n2, k2, z.data() + k1, k, nrhs, b + n1, ldb);
}

// Y = A(child, child)⁻¹·U for the block's U, solved in double. The block keeps Y rounded to
// float in place of U; the rounded Y comes back in double, for the capacitance matrix.
std::vector<double> solve_and_round(const CompressedInverse& inv, std::int32_t child, FloatLowRankBlock& block) {
    std::vector<double> y(block.u.begin(), block.u.end());
    solve_cluster(inv, child, y.data(), block.rows, block.rank);
    for (std::size_t k = 0; k < y.size(); ++k) {
        block.u[k] = float(y[k]);
        y[k] = block.u[k];
    }
    return y;
}

void factor_split_cluster(CompressedInverse& inv, std::int32_t c) {
    const Cluster& cl = inv.clusters[c];
    const std::int32_t first = cl.first_child, second = first + 1;
    const int n1 = size_of(inv.clusters[first]), n2 = size_of(inv.clusters[second]);
    FloatLowRankBlock& up = inv.upper[c];
    FloatLowRankBlock& low = inv.lower[c];
    const int k1 = up.rank, k2 = low.rank, k = k1 + k2;
    if (k == 0) return;
    std::vector<double>& kk = inv.capacitance_lu[c];
    kk.assign(std::size_t(k) * k, 0.0);
    for (int d = 0; d < k; ++d) kk[d + std::size_t(d) * k] = 1.0;
    // Bottom left V₂ᵀ·Y₁ (k2 × k1), top right V₁ᵀ·Y₂ (k1 × k2), from the rounded factors the
    // block keeps: the formula is then the exact inverse of the matrix those factors make. One
    // Y at a time in double, so that a level holds in double only what its threads work on.
    multiply_transposed(low.v.data(), n1, k2, solve_and_round(inv, first, up).data(), n1, k1, kk.data() + k1, k);
    multiply_transposed(up.v.data(), n2, k1, solve_and_round(inv, second, low).data(), n2, k2,
                        kk.data() + std::size_t(k1) * k, k);
    inv.capacitance_pivots[c].resize(std::size_t(k));
    int info = 0;
    dgetrf_(&k, &k, kk.data(), &k, inv.capacitance_pivots[c].data(), &info);
    check_pivots(inv, kk, k, cl.begin);
}

// The column of a prescribed-potential element, −G, is of the size of the element's length, so
// on a graded mesh (elements of 6e-8 beside 0.04) the columns of the matrix differ by a factor
// of 10⁶: a block truncated relative to its own norm then drops the small elements' columns
// whole, and the inverse misses their unknowns (on a graded rectangle M·A had singular values
// from 2.6e-3 to 378 at the preconditioner tolerance 1e-4). So the matrix is compressed and
// factored with each such column times L_largest / L_j, rounded to a power of two so that the
// scaled entries are exact: the columns are then of one size (the singular values of M·A 0.05
// to 62 on the same rectangle), and on a mesh of equal elements every scale is 1.
std::vector<double> unknown_column_scales(const BemProblem& p) {
    const std::size_t n = element_count(p);
    std::vector<double> length(n, 0.0), scale(n, 1.0);
    double largest = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
        if (element_terms(p, j).g_weight == 0.0) continue;
        length[j] = baseline::element_ends(p, std::int32_t(j)).length;
        if (std::isfinite(length[j])) largest = std::max(largest, length[j]);
    }
    for (std::size_t j = 0; j < n; ++j)
        if (length[j] > 0.0 && std::isfinite(length[j]) && largest > 0.0)
            scale[j] = std::exp2(std::round(std::log2(largest / length[j])));
    return scale;
}

}  // namespace

CompressedInverse compress_matrix_blocks(const BemProblem& p, const ClusterTree& tree, double tolerance) {
    CompressedInverse inv;
    inv.clusters = tree.clusters;
    inv.partition = partition_blocks(tree);
    const std::size_t count = tree.clusters.size();
    inv.leaf_lu.resize(count);
    inv.leaf_pivots.resize(count);
    inv.upper.resize(count);
    inv.lower.resize(count);
    inv.capacitance_lu.resize(count);
    inv.capacitance_pivots.resize(count);
    inv.column_scale = unknown_column_scales(p);
    const double* scale = inv.column_scale.data();
    // Jobs: both cross blocks of each split cluster, largest first, then the dense leaves.
    const std::int64_t n_split = std::int64_t(inv.partition.split.size());
    const std::int64_t jobs = 2 * n_split + std::int64_t(inv.partition.dense_leaves.size());
#pragma omp parallel for schedule(dynamic, 1)
    for (std::int64_t job = 0; job < jobs; ++job) {
        set_flush_to_zero_mode();
        if (job < 2 * n_split) {
            const std::int32_t c = inv.partition.split[job / 2];
            const Cluster& a = tree.clusters[tree.clusters[c].first_child];
            const Cluster& b = tree.clusters[tree.clusters[c].first_child + 1];
            // Rounded to float at once: only the blocks in the threads' hands are ever in double.
            if (job % 2 == 0)
                inv.upper[c] = rounded_to_float(compress_block(p, a.begin, a.end, b.begin, b.end, tolerance, scale));
            else
                inv.lower[c] = rounded_to_float(compress_block(p, b.begin, b.end, a.begin, a.end, tolerance, scale));
        } else {
            const std::int32_t c = inv.partition.dense_leaves[job - 2 * n_split];
            const Cluster& leaf = tree.clusters[c];
            const std::int32_t n = size_of(leaf);
            std::vector<double>& block = inv.leaf_lu[c];
            block.resize(std::size_t(n) * n);
            for (std::int32_t j = 0; j < n; ++j) {
                double* column = block.data() + std::size_t(j) * n;
                matrix_column_rows_fixed_lanes(p, leaf.begin + j, leaf.begin, leaf.end, column);
                for (std::int32_t i = 0; i < n; ++i) column[i] *= scale[leaf.begin + j];
            }
        }
    }
    for (std::size_t c = 0; c < count; ++c) {
        inv.stored_bytes += bytes_of(inv.leaf_lu[c]) + bytes_of(inv.upper[c].u) + bytes_of(inv.upper[c].v) +
                            bytes_of(inv.lower[c].u) + bytes_of(inv.lower[c].v);
        inv.largest_rank = std::max({inv.largest_rank, inv.upper[c].rank, inv.lower[c].rank});
    }
    return inv;
}

void factor_compressed_inverse(CompressedInverse& inv) {
    const std::int64_t leaves = std::int64_t(inv.partition.dense_leaves.size());
#pragma omp parallel for schedule(dynamic, 1)
    for (std::int64_t l = 0; l < leaves; ++l) {
        set_flush_to_zero_mode();
        const std::int32_t c = inv.partition.dense_leaves[l];
        const int n = size_of(inv.clusters[c]);
        if (n == 0) continue;  // the one leaf of a boundary without elements
        inv.leaf_pivots[c].resize(std::size_t(n));
        int info = 0;
        dgetrf_(&n, &n, inv.leaf_lu[c].data(), &n, inv.leaf_pivots[c].data(), &info);
        check_pivots(inv, inv.leaf_lu[c], n, inv.clusters[c].begin);
    }
    // From the deepest level up: the split clusters of one level are independent of each other
    // and need only the levels below.
    std::int32_t deepest = 0;
    for (const Cluster& c : inv.clusters) deepest = std::max(deepest, c.level);
    for (std::int32_t level = deepest; level >= 0; --level) {
        std::vector<std::int32_t> at_level;
        for (std::int32_t c : inv.partition.split)
            if (inv.clusters[c].level == level) at_level.push_back(c);
        const std::int64_t count = std::int64_t(at_level.size());
#pragma omp parallel for schedule(dynamic, 1)
        for (std::int64_t k = 0; k < count; ++k) {
            set_flush_to_zero_mode();
            factor_split_cluster(inv, at_level[k]);
        }
    }
    for (std::int32_t c : inv.partition.dense_leaves) inv.stored_bytes += bytes_of(inv.leaf_pivots[c]);
    for (std::int32_t c : inv.partition.split)
        inv.stored_bytes += bytes_of(inv.capacitance_lu[c]) + bytes_of(inv.capacitance_pivots[c]);
}

void apply_compressed_inverse(const CompressedInverse& inv, double* x) {
    if (inv.clusters.empty() || size_of(inv.clusters[0]) <= 0) return;
    const int n = size_of(inv.clusters[0]);
    // A small inverse is applied on the calling thread: waking the team costs more than it.
#pragma omp parallel if (n >= kRowsPerTask)
    {
        set_flush_to_zero_mode();
#pragma omp single
        solve_cluster(inv, 0, x, n, 1);
    }
    for (int k = 0; k < n; ++k) x[k] *= inv.column_scale[std::size_t(k)];
}

}  // namespace bem2d
