// The phases of the fast solve: tree, boundary in cluster order, compression, factorisation,
// iterations.
#include "fast/fast_solve.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "fast/bordered_system.h"
#include "fast/cluster_tree.h"
#include "fast/compressed_inverse.h"
#include "fast/fast_tolerance.h"
#include "fast/library_buffers.h"

namespace bem2d {

namespace {

// The error of the products and of the right-hand side reaches x as A⁻¹·δ, which no residual
// sees; the tolerance rule (fast_tolerance.h) bounds it by the boundary's geometry. Where the
// preconditioner leaves a slow direction (σ small) the system may magnify more than the geometry
// says: a disk of radius 1, its logarithmic capacity, under mixed conditions with u = Re z¹² was
// 71 T off at T = 1e-10 with the iterations converged (condition 1.6e5 against the rule's 2048;
// its right-hand side, a sum with much cancellation, 3.6e-14 off the dense one). There the
// magnification is measured: the same system from the boundary translated, whose exact solution
// is the same, holds another rounding of every entry and sum, and a loose solve of A·e = δ″ (δ″
// what it changes in the residual of x) shows what such a rounding becomes in x.
constexpr double kProbeBelowSigma = 0.2;

double round_off_probe(const LinearOperator& a, const Preconditioner& m, const BoundarySystem& system,
                       const BoundarySystem& other, const double* x) {
    const std::size_t n = system.rhs.size();
    std::vector<double> own(n), moved(n), e(n);
    a.apply(x, own.data());
    other.product.apply(x, moved.data());
    for (std::size_t k = 0; k < n; ++k) moved[k] = (other.rhs[k] - moved[k]) - (system.rhs[k] - own[k]);
    GmresSettings loose;
    loose.tolerance = 0.1;
    loose.max_iterations = 40;
    solve_gmres(a, m, moved.data(), e.data(), loose);
    double largest_e = 0, largest_x = 0;
    for (std::size_t k = 0; k < n; ++k) {
        largest_e = std::max(largest_e, std::fabs(e[k]));
        largest_x = std::max(largest_x, std::fabs(x[k]));
    }
    return largest_x > 0 ? largest_e / largest_x : 0.0;
}

}  // namespace

FastSolveReport fast_solve(const BemProblem& problem, const BoundarySystem& system, const FastSolveSettings& settings,
                           double* x, const PerturbedSystem& perturbed) {
    FastSolveReport report;
    const TeamWithLibraryBuffers team;  // before the arrays grow: the compression and factors call the library
    double t = omp_get_wtime();
    const ClusterTree tree = build_cluster_tree(problem, settings.leaf_size);
    BemProblem clustered = clustered_boundary(problem, tree);
    report.seconds_tree = omp_get_wtime() - t;

    t = omp_get_wtime();
    report.preconditioner_tolerance = settings.preconditioner_tolerance > 0 ? settings.preconditioner_tolerance
                                                                           : default_preconditioner_tolerance(problem);
    CompressedInverse inverse = compress_matrix_blocks(clustered, tree, report.preconditioner_tolerance);
    clustered = BemProblem{};  // the entries are all taken: its memory goes before the factors grow
    report.seconds_compression = omp_get_wtime() - t;
    t = omp_get_wtime();
    factor_compressed_inverse(inverse);
    report.seconds_factorisation = omp_get_wtime() - t;
    report.preconditioner_bytes = inverse.stored_bytes;
    report.largest_rank = inverse.largest_rank;
    report.smallest_pivot = inverse.smallest_pivot;
    report.largest_pivot = inverse.largest_pivot;

    // The preconditioner works in cluster order; GMRES and the products in element order.
    const std::size_t n = tree.element_at.size();
    std::vector<double> scratch(n);
    const Preconditioner compressed = [&](double* v) {
        const double t0 = omp_get_wtime();
        for (std::size_t k = 0; k < n; ++k) scratch[k] = v[tree.element_at[k]];
        apply_compressed_inverse(inverse, scratch.data());
        for (std::size_t k = 0; k < n; ++k) v[tree.element_at[k]] = scratch[k];
        report.seconds_preconditioner += omp_get_wtime() - t0;
    };
    const Preconditioner precondition = bordered_preconditioner(compressed, system);  // itself without a border
    LinearOperator timed = system.product;
    timed.apply = [&](const double* in, double* out) {
        const double t0 = omp_get_wtime();
        system.product.apply(in, out);
        report.seconds_products += omp_get_wtime() - t0;
        ++report.products;
    };
    GmresSettings gmres;
    gmres.tolerance = settings.tolerance > 0 ? settings.tolerance : kDefaultFastTolerance;
    gmres.max_iterations = settings.max_iterations;
    // Once the inverse is built the memory left is known: the products' entries are kept where it
    // holds them beside GMRES's vectors.
    if (settings.keep_products_entries && system.keep_products_entries) {
        t = omp_get_wtime();
        report.kept_entries_bytes = system.keep_products_entries(sizeof(double) * n * std::size_t(gmres.restart + 4));
        report.seconds_keeping = omp_get_wtime() - t;
    }
    t = omp_get_wtime();
    report.gmres = solve_gmres(timed, precondition, system.rhs.data(), x, gmres);
    report.seconds_iterations = omp_get_wtime() - t;
    if (perturbed && report.gmres.converged && report.gmres.smallest_singular_value < kProbeBelowSigma) {
        t = omp_get_wtime();
        report.products_error = round_off_probe(timed, precondition, system, perturbed(), x);
        report.seconds_probe = omp_get_wtime() - t;
    }
    if (settings.estimate_condition) {
        // Inverse iteration needs only a few digits of each solve.
        GmresSettings loose = gmres;
        loose.tolerance = 1e-6;
        report.condition = estimate_condition(system.product, [&](const double* v, double* w) {
            solve_gmres(system.product, precondition, v, w, loose);
        });
    }
    report.status = inverse.singular_position >= 0 ? 2 : report.gmres.converged ? 0 : 1;
    return report;
}

}  // namespace bem2d
