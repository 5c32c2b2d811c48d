// Restarted, left-preconditioned GMRES: Arnoldi by modified Gram–Schmidt, Givens rotations.
//
// Determinism: the vector sums are cut into blocks of a fixed length, each summed in index order
// by one thread, and the blocks' sums added in block order on the calling thread; every other
// vector operation is entry by entry. So the iterations give the same bits for any thread count.
#include "fast/gmres.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "bem/parallel_blocks.h"
#include "fast/lapack.h"

namespace bem2d {
namespace {

// Entries per block of a sum, and per thread of any vector operation: a thread joins for 65536
// entries or more (half a megabyte of each vector); shorter vectors stay on the calling thread.
constexpr std::size_t kSumBlock = 4096;
constexpr double kEntriesPerThread = 65536;

// Runs body(begin, end) over blocks of kSumBlock entries of 0..n−1, each block on one thread.
template <class Body>
void for_entry_blocks(std::size_t n, Body&& body) {
    const std::int32_t blocks = std::int32_t((n + kSumBlock - 1) / kSumBlock);
    const int team = team_size_for(double(n), kEntriesPerThread, omp_get_max_threads());
    auto run = [&](std::int32_t first, std::int32_t last) {
        for (std::int32_t k = first; k < last; ++k) body(std::size_t(k), k * kSumBlock, std::min(n, (k + 1) * kSumBlock));
    };
    if (team <= 1) return run(0, blocks);
#pragma omp parallel num_threads(team)
    {
        set_flush_to_zero_mode();
        const auto [first, last] = static_block(blocks, omp_get_thread_num(), omp_get_num_threads());
        run(first, last);
    }
}

double dot(const double* a, const double* b, std::size_t n) {
    std::vector<double> partial((n + kSumBlock - 1) / kSumBlock, 0.0);
    for_entry_blocks(n, [&](std::size_t block, std::size_t begin, std::size_t end) {
        double s = 0.0;
        for (std::size_t i = begin; i < end; ++i) s += a[i] * b[i];
        partial[block] = s;
    });
    double s = 0.0;
    for (const double p : partial) s += p;
    return s;
}
double dot(const std::vector<double>& a, const std::vector<double>& b) { return dot(a.data(), b.data(), a.size()); }
double norm(const std::vector<double>& a) { return std::sqrt(dot(a, a)); }

// w −= h·v, entry by entry.
void subtract_multiple(std::vector<double>& w, double h, const std::vector<double>& v) {
    for_entry_blocks(w.size(), [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) w[k] -= h * v[k];
    });
}

void scale_by(std::vector<double>& w, double divisor) {
    for_entry_blocks(w.size(), [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) w[k] /= divisor;
    });
}

// The largest |v|: a maximum, the same in any order.
double largest_magnitude(const double* v, std::size_t n) {
    std::vector<double> partial((n + kSumBlock - 1) / kSumBlock, 0.0);
    for_entry_blocks(n, [&](std::size_t block, std::size_t begin, std::size_t end) {
        double m = 0.0;
        for (std::size_t k = begin; k < end; ++k) m = std::max(m, std::fabs(v[k]));
        partial[block] = m;
    });
    double m = 0.0;
    for (const double p : partial) m = std::max(m, p);
    return m;
}

// r ← M·(b − A·x); the plain residual ‖b − A·x‖₂ is returned through plain.
void preconditioned_residual(const LinearOperator& a, const Preconditioner& m, const double* b, const double* x,
                             std::vector<double>& r, double& plain) {
    a.apply(x, r.data());
    for_entry_blocks(r.size(), [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) r[k] = b[k] - r[k];
    });
    plain = norm(r);
    m(r.data());
}

// The smallest singular value of the rows × cols matrix a (leading dimension ld), cols ≥ 1.
double smallest_singular_value(const std::vector<double>& a, int rows, int cols, int ld) {
    std::vector<double> copy(std::size_t(rows) * cols);
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i) copy[i + std::size_t(j) * rows] = a[i + std::size_t(j) * ld];
    std::vector<double> values(std::size_t(std::min(rows, cols)));
    int lwork = -1, info = 0, one = 1;
    double size = 0.0;
    dgesvd_("N", "N", &rows, &cols, copy.data(), &rows, values.data(), nullptr, &one, nullptr, &one, &size, &lwork,
            &info, 1, 1);
    lwork = int(size);
    std::vector<double> work(std::size_t(std::max(lwork, 1)));
    dgesvd_("N", "N", &rows, &cols, copy.data(), &rows, values.data(), nullptr, &one, nullptr, &one, work.data(),
            &lwork, &info, 1, 1);
    return info == 0 ? values.back() : 0.0;
}

}  // namespace

GmresResult solve_gmres(const LinearOperator& a, const Preconditioner& m, const double* b, double* x,
                        const GmresSettings& settings) {
    GmresResult result;
    const std::size_t n = std::size_t(a.n > 0 ? a.n : 0);
    for (std::size_t k = 0; k < n; ++k) x[k] = 0.0;
    std::vector<double> r(b, b + n);
    const double b_norm = norm(r);
    m(r.data());
    const double mb_norm = norm(r);
    if (n == 0 || mb_norm == 0.0 || b_norm == 0.0) {
        result.converged = true;  // x = 0 is exact
        return result;
    }
    if (!std::isfinite(mb_norm) || !std::isfinite(b_norm)) {
        // Nothing to iterate on: the system holds values that are not numbers, and so does x,
        // as the dense solve's would.
        result.error_estimate = result.residual = std::numeric_limits<double>::quiet_NaN();
        for (std::size_t k = 0; k < n; ++k) x[k] = result.residual;
        return result;
    }
    const int restart = settings.restart;
    std::vector<std::vector<double>> basis;
    const int ld = restart + 1;
    // h is rotated into R as the cycle goes; arnoldi keeps it as Arnoldi made it, for σ.
    std::vector<double> h(static_cast<std::size_t>(ld) * restart), arnoldi(h.size()), cs(restart), sn(restart),
        g(restart + 1);
    double beta = mb_norm, plain = b_norm, previous_residual = 0.0;
    double& sigma = result.smallest_singular_value;
    double cycle_target = 0.5 * settings.tolerance * mb_norm;  // x = 0: ‖M·b‖ stands for ‖x‖
    bool x_is_zero = true;
    // Each cycle starts from the true residual of x, and the stop is decided there, on the
    // largest entry of M·r against the largest of x, over σ: the relative error of the largest
    // boundary value, as the answer is judged. The Krylov recurrence only ends a cycle.
    for (;;) {
        if (!x_is_zero) {
            preconditioned_residual(a, m, b, x, r, plain);
            beta = norm(r);
            const double x_largest = largest_magnitude(x, n);
            const double residual = x_largest > 0.0 ? largest_magnitude(r.data(), n) / x_largest : beta / mb_norm;
            const double error = residual / sigma;
            result.error_estimate = error;
            result.residual = plain / b_norm;
            if (!(error > settings.tolerance)) {
                result.converged = error <= settings.tolerance;
                break;
            }
            // No more progress, judged on M·r alone: σ falling as the cycles find slower
            // directions is no lack of progress.
            if (previous_residual > 0.0 && residual > 0.5 * previous_residual) break;
            previous_residual = residual;
            // Shrink ‖M·r‖₂ by what the largest entry still lacks, with a margin of two; σ is
            // applied as the cycle finds it.
            cycle_target = 0.5 * beta * settings.tolerance / residual;
        }
        if (result.iterations >= settings.max_iterations) break;
        basis.assign(1, r);
        scale_by(basis[0], beta);
        std::fill(g.begin(), g.end(), 0.0);
        g[0] = beta;
        int j = 0;
        for (; j < restart && result.iterations < settings.max_iterations; ++j) {
            std::vector<double> w(n);
            a.apply(basis[j].data(), w.data());
            m(w.data());
            ++result.iterations;
            for (int i = 0; i <= j; ++i) {
                const double hij = dot(basis[i], w);
                h[i + std::size_t(j) * ld] = hij;
                subtract_multiple(w, hij, basis[i]);
            }
            const double w_norm = norm(w);
            h[j + 1 + std::size_t(j) * ld] = w_norm;
            for (int i = 0; i <= j + 1; ++i) arnoldi[i + std::size_t(j) * ld] = h[i + std::size_t(j) * ld];
            // Floored at the arithmetic's resolution: a singular M·A (an element of no kind, a
            // zero column) gives a finite estimate, and the stop for no progress still works.
            sigma = std::min(sigma, std::max(smallest_singular_value(arnoldi, j + 2, j + 1, ld),
                                             std::numeric_limits<double>::epsilon()));
            double* col = h.data() + std::size_t(j) * ld;
            for (int i = 0; i < j; ++i) {
                const double t = cs[i] * col[i] + sn[i] * col[i + 1];
                col[i + 1] = -sn[i] * col[i] + cs[i] * col[i + 1];
                col[i] = t;
            }
            const double rho = std::hypot(col[j], col[j + 1]);
            cs[j] = rho == 0.0 ? 1.0 : col[j] / rho;
            sn[j] = rho == 0.0 ? 0.0 : col[j + 1] / rho;
            col[j] = rho;
            col[j + 1] = 0.0;
            g[j + 1] = -sn[j] * g[j];
            g[j] = cs[j] * g[j];
            result.history.push_back(std::fabs(g[j + 1]) / mb_norm);
            if (w_norm == 0.0 || !(std::fabs(g[j + 1]) > cycle_target * sigma)) {
                ++j;
                break;
            }
            scale_by(w, w_norm);
            basis.push_back(std::move(w));
        }
        // x += V·z with R·z = g, R the rotated Hessenberg matrix.
        std::vector<double> z(g.begin(), g.begin() + j);
        for (int i = j - 1; i >= 0; --i) {
            for (int k = i + 1; k < j; ++k) z[i] -= h[i + std::size_t(k) * ld] * z[k];
            const double diagonal = h[i + std::size_t(i) * ld];
            z[i] = diagonal == 0.0 ? 0.0 : z[i] / diagonal;
        }
        for_entry_blocks(n, [&](std::size_t, std::size_t begin, std::size_t end) {
            for (std::size_t k = begin; k < end; ++k) {
                double sum = x[k];
                for (int i = 0; i < j; ++i) sum += z[i] * basis[i][k];
                x[k] = sum;
            }
        });
        x_is_zero = false;
    }
    return result;
}

}  // namespace bem2d
