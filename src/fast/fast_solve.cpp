// The phases of the fast solve: tree, boundary in cluster order, compression, factorisation,
// iterations.
#include "fast/fast_solve.h"

#include <omp.h>

#include <vector>

#include "fast/bordered_system.h"
#include "fast/cluster_tree.h"
#include "fast/compressed_inverse.h"

namespace bem2d {

FastSolveReport fast_solve(const BemProblem& problem, const BoundarySystem& system, const FastSolveSettings& settings,
                           double* x) {
    FastSolveReport report;
    double t = omp_get_wtime();
    const ClusterTree tree = build_cluster_tree(problem, settings.leaf_size);
    BemProblem clustered = clustered_boundary(problem, tree);
    report.seconds_tree = omp_get_wtime() - t;

    t = omp_get_wtime();
    CompressedInverse inverse = compress_matrix_blocks(clustered, tree, settings.preconditioner_tolerance);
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
        for (std::size_t k = 0; k < n; ++k) scratch[k] = v[tree.element_at[k]];
        apply_compressed_inverse(inverse, scratch.data());
        for (std::size_t k = 0; k < n; ++k) v[tree.element_at[k]] = scratch[k];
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
    gmres.tolerance = settings.tolerance;
    gmres.max_iterations = settings.max_iterations;
    t = omp_get_wtime();
    report.gmres = solve_gmres(timed, precondition, system.rhs.data(), x, gmres);
    report.seconds_iterations = omp_get_wtime() - t;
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
