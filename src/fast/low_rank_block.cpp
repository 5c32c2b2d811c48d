// Cross approximation of a block between two clusters, and its recompression to the smallest
// rank that keeps its singular values above the tolerance.
#include "fast/low_rank_block.h"

#include <algorithm>
#include <cmath>

#include "fast/lapack.h"
#include "fast/matrix_columns.h"
#include "fast/matrix_rows.h"

namespace bem2d {
namespace {

// A row that comes out zero (a cluster of elements with no unknown, or a row already matched
// exactly) is skipped for the next unused one; this many in a row end the approximation.
constexpr int kZeroRowsToStop = 4;

double dot(const double* a, const double* b, std::int32_t n) {
    double s = 0.0;
    for (std::int32_t k = 0; k < n; ++k) s += a[k] * b[k];
    return s;
}

// Orthonormal columns q (m × k) and the upper triangle r (k × k) of a = q·r; a is overwritten by q.
void thin_qr(std::vector<double>& a, int m, int k, std::vector<double>& r) {
    std::vector<double> tau(static_cast<std::size_t>(k)), work(std::size_t(64) * std::size_t(k) + 64);
    const int lwork = int(work.size());
    int info = 0;
    dgeqrf_(&m, &k, a.data(), &m, tau.data(), work.data(), &lwork, &info);
    r.assign(std::size_t(k) * k, 0.0);
    for (int j = 0; j < k; ++j)
        for (int i = 0; i <= j; ++i) r[i + std::size_t(j) * k] = a[i + std::size_t(j) * m];
    dorgqr_(&m, &k, &k, a.data(), &m, tau.data(), work.data(), &lwork, &info);
}

// Recompression: u·vᵀ = qu·(ru·rvᵀ)·qvᵀ, and the SVD of the small middle factor keeps the
// singular values above tolerance·σ₁.
void recompress(LowRankBlock& b, double tolerance) {
    const int m = b.rows, n = b.cols, k = b.rank;
    // The factors are taken, not copied: on the largest blocks a copy was the run's peak.
    std::vector<double> qu = std::move(b.u), qv = std::move(b.v), ru, rv;
    thin_qr(qu, m, k, ru);
    thin_qr(qv, n, k, rv);
    std::vector<double> middle(std::size_t(k) * k);
    gemm('N', 'T', k, k, k, 1.0, ru.data(), k, rv.data(), k, 0.0, middle.data(), k);
    std::vector<double> sigma(static_cast<std::size_t>(k)), w(std::size_t(k) * k), zt(std::size_t(k) * k);
    std::vector<double> work(std::size_t(8) * k + 64);
    const int lwork = int(work.size());
    int info = 0;
    dgesvd_("S", "S", &k, &k, middle.data(), &k, sigma.data(), w.data(), &k, zt.data(), &k, work.data(), &lwork,
            &info, 1, 1);
    if (info != 0) {  // the SVD did not converge: the cross approximation stays, as Q·R
        b.u.assign(std::size_t(m) * k, 0.0);
        b.v.assign(std::size_t(n) * k, 0.0);
        gemm('N', 'N', m, k, k, 1.0, qu.data(), m, ru.data(), k, 0.0, b.u.data(), m);
        gemm('N', 'N', n, k, k, 1.0, qv.data(), n, rv.data(), k, 0.0, b.v.data(), n);
        return;
    }
    int r = 0;
    while (r < k && sigma[r] > tolerance * sigma[0]) ++r;
    for (int j = 0; j < r; ++j)
        for (int i = 0; i < k; ++i) w[i + std::size_t(j) * k] *= sigma[j];
    // Fresh arrays, not assign: the cross approximation's arrays grew by doubling, and their
    // spare capacity would stay with the block for the whole solve.
    std::vector<double> u(std::size_t(m) * r), v(std::size_t(n) * r);
    gemm('N', 'N', m, r, k, 1.0, qu.data(), m, w.data(), k, 0.0, u.data(), m);
    gemm('N', 'T', n, r, k, 1.0, qv.data(), n, zt.data(), k, 0.0, v.data(), n);
    b.u = std::move(u);
    b.v = std::move(v);
    b.rank = r;
}

}  // namespace

LowRankBlock compress_block(const BemProblem& p, std::int32_t row_begin, std::int32_t row_end, std::int32_t col_begin,
                            std::int32_t col_end, double tolerance, const double* column_scale) {
    LowRankBlock b;
    b.rows = row_end - row_begin;
    b.cols = col_end - col_begin;
    const std::int32_t m = b.rows, n = b.cols, most = std::min(m, n);
    if (most <= 0) return b;
    std::vector<char> row_used(std::size_t(m), 0);
    std::vector<double> row(static_cast<std::size_t>(n)), col(static_cast<std::size_t>(m));
    double norm2 = 0.0;  // Frobenius norm² of the approximation so far
    std::int32_t next_row = 0;
    int zero_rows = 0;
    while (b.rank < most) {
        const std::int32_t i = next_row;
        row_used[i] = 1;
        matrix_row_columns(p, row_begin + i, col_begin, col_end, row.data());
        for (std::int32_t c = 0; c < n; ++c) row[c] *= column_scale[col_begin + c];
        // row −= V·(row i of U), column −= U·(row j of V): the crosses found so far.
        const int one = 1, rank = b.rank;
        const double minus = -1.0, plus = 1.0;
        if (rank > 0) dgemv_("N", &n, &rank, &minus, b.v.data(), &n, b.u.data() + i, &m, &plus, row.data(), &one, 1);
        std::int32_t j = 0;
        for (std::int32_t c = 1; c < n; ++c)
            if (std::fabs(row[c]) > std::fabs(row[j])) j = c;
        if (row[j] == 0.0) {
            if (++zero_rows >= kZeroRowsToStop) break;
            next_row = -1;
            for (std::int32_t r = 1; r <= m && next_row < 0; ++r)
                if (!row_used[(i + r) % m]) next_row = (i + r) % m;
            if (next_row < 0) break;
            continue;
        }
        zero_rows = 0;
        const double pivot = row[j];
        for (double& e : row) e /= pivot;
        matrix_column_rows_fixed_lanes(p, col_begin + j, row_begin, row_end, col.data());
        for (double& e : col) e *= column_scale[col_begin + j];
        if (rank > 0) dgemv_("N", &m, &rank, &minus, b.u.data(), &m, b.v.data() + j, &n, &plus, col.data(), &one, 1);
        const double u2 = dot(col.data(), col.data(), m), v2 = dot(row.data(), row.data(), n);
        // Σₗ (uₗ·u)(vₗ·v), the new cross against the old ones, from Uᵀ·u and Vᵀ·v.
        double cross = 0.0;
        if (rank > 0) {
            std::vector<double> uu(static_cast<std::size_t>(rank)), vv(static_cast<std::size_t>(rank));
            const double zero = 0.0;
            dgemv_("T", &m, &rank, &plus, b.u.data(), &m, col.data(), &one, &zero, uu.data(), &one, 1);
            dgemv_("T", &n, &rank, &plus, b.v.data(), &n, row.data(), &one, &zero, vv.data(), &one, 1);
            for (int l = 0; l < rank; ++l) cross += uu[l] * vv[l];
        }
        norm2 += 2.0 * cross + u2 * v2;
        b.u.insert(b.u.end(), col.begin(), col.end());
        b.v.insert(b.v.end(), row.begin(), row.end());
        ++b.rank;
        if (std::sqrt(u2 * v2) <= tolerance * std::sqrt(std::fabs(norm2))) break;
        next_row = -1;
        for (std::int32_t r = 0; r < m; ++r)
            if (!row_used[r] && (next_row < 0 || std::fabs(col[r]) > std::fabs(col[next_row]))) next_row = r;
        if (next_row < 0) break;
    }
    if (b.rank > 0) recompress(b, tolerance);
    return b;
}

FloatLowRankBlock rounded_to_float(const LowRankBlock& block) {
    return {block.rows, block.cols, block.rank, std::vector<float>(block.u.begin(), block.u.end()),
            std::vector<float>(block.v.begin(), block.v.end())};
}

}  // namespace bem2d
