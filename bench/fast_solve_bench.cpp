// bem2d_fast_solve_bench: the fast solve of the boundary system, phase by phase, on one problem
// in one process, and the dense solve of the same problem beside it where it fits.
//
//   bem2d_fast_solve_bench disk|plate LOG2N [--tolerance T] [--preconditioner P] [--leaf L]
//                          [--products T] [--holes K] [--dense] [--condition] [--no-keep]
//
// disk: the circle of radius 2, N = 2^LOG2N elements, potential all round (the first-kind
// system, the harder one for the iterations). plate: the square of side K with K × K round holes
// of radius 0.3 (K = 32 unless --holes K), N ≈ 2^LOG2N elements of near-equal length, potential
// on the outer square and flux on the holes. Boundary values from u = 1 + x + x² − y²; M = N
// field points inside the region. Prints one line of key=value figures: the seconds of each phase, GMRES's
// iterations and residual, the products' count and seconds, the compressed inverse's size and
// largest rank, the peak resident memory, and with --dense the dense run's seconds and the
// largest difference of the boundary values from it, relative to the largest.
#include <omp.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "bem/boundary_phases.h"
#include "bench_loops.h"
#include "fast/boundary_system.h"
#include "fast/fast_phases.h"
#include "fast/fast_solve.h"
#include "fast/fast_tolerance.h"
#include "results/results_phases.h"

extern "C" void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b, const int* ldb,
                       int* info);

namespace {
using namespace bem2d;

int holes_per_side = 32;  // --holes K
constexpr double kHoleRadius = 0.3;

double u_exact(double x, double y) { return 1 + x + x * x - y * y; }

BemProblem problem_of(const std::vector<bench::Loop>& loops, const std::vector<double>& field_xy, MatrixStorage matrix) {
    BemProblem p = bench::loops_problem(loops, field_xy, matrix);
    std::int64_t node = 0;
    for (const bench::Loop& l : loops)
        for (std::size_t k = 0; k < l.xy.size() / 2; ++k, ++node) {
            const double x = p.colloc_xy[2 * node], y = p.colloc_xy[2 * node + 1];
            const double q = (1 + 2 * x) * p.normal_xy[2 * node] - 2 * y * p.normal_xy[2 * node + 1];
            p.bc[2 * node] = l.hole ? kFluxPrescribed : kPotentialPrescribed;
            p.bc[2 * node + 1] = l.hole ? q : u_exact(x, y);
        }
    return p;
}

BemProblem disk(std::int64_t n, MatrixStorage matrix) {
    std::vector<double> field;
    const double golden = std::numbers::pi * (3 - std::sqrt(5.0));
    for (std::int64_t k = 0; k < n; ++k) {
        const double r = 2 * 0.999 * std::sqrt((double(k) + 0.5) / double(n)), t = double(k) * golden;
        field.push_back(r * std::cos(t));
        field.push_back(r * std::sin(t));
    }
    return problem_of({bench::circle(n, 2.0, 0, 0, false)}, field, matrix);
}

BemProblem plate(std::int64_t n, MatrixStorage matrix) {
    return problem_of(bench::plate_loops(n, holes_per_side, kHoleRadius),
                      bench::plate_field_points(n, holes_per_side, kHoleRadius), matrix);
}

double peak_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: bem2d_fast_solve_bench disk|plate LOG2N [--tolerance T] [--preconditioner P] [--leaf L] "
                     "[--holes K] [--dense] [--condition] [--no-keep]\n");
        return 2;
    }
    const std::string shape = argv[1];
    const std::int64_t n = std::int64_t(1) << std::atoi(argv[2]);
    FastSolveSettings settings;
    bool dense = false;
    double products_tolerance = 0;  // 0: as the run asks them (fast_phases.h)
    for (int k = 3; k < argc; ++k) {
        if (!std::strcmp(argv[k], "--tolerance") && k + 1 < argc) settings.tolerance = std::atof(argv[++k]);
        else if (!std::strcmp(argv[k], "--preconditioner") && k + 1 < argc) settings.preconditioner_tolerance = std::atof(argv[++k]);
        else if (!std::strcmp(argv[k], "--leaf") && k + 1 < argc) settings.leaf_size = std::atoi(argv[++k]);
        else if (!std::strcmp(argv[k], "--products") && k + 1 < argc) products_tolerance = std::atof(argv[++k]);
        else if (!std::strcmp(argv[k], "--holes") && k + 1 < argc) holes_per_side = std::atoi(argv[++k]);
        else if (!std::strcmp(argv[k], "--dense")) dense = true;
        else if (!std::strcmp(argv[k], "--condition")) settings.estimate_condition = true;
        else if (!std::strcmp(argv[k], "--no-keep")) settings.keep_products_entries = false;
    }
    double t = omp_get_wtime();
    BemProblem p = shape == "plate" ? plate(n, MatrixStorage::none) : disk(n, MatrixStorage::none);
    const double seconds_problem = omp_get_wtime() - t;

    // The run's fast phases: the system (plan and right-hand side), the solve, the interior.
    t = omp_get_wtime();
    const FastSolveTolerances tolerances = fast_solve_tolerances(p, settings.tolerance);
    settings.tolerance = tolerances.iterations;
    if (products_tolerance == 0) products_tolerance = tolerances.products;
    // The system's plan goes before the interior pass, as in a run.
    auto system = std::make_unique<BoundarySystem>(multipole_boundary_system(p, products_tolerance));
    const double seconds_system = omp_get_wtime() - t;
    std::vector<double> x(std::size_t(p.n_elements));
    t = omp_get_wtime();
    const FastSolveReport r = fast_solve(p, *system, settings, x.data());
    const double seconds_solve = omp_get_wtime() - t;
    system.reset();
    std::copy(x.begin(), x.end(), p.solution.data());
    t = omp_get_wtime();
    evaluate_field_potentials_fast(p, fast_interior_tolerance(0));
    const double seconds_interior = omp_get_wtime() - t;
    const double fast_total = seconds_system + seconds_solve + seconds_interior;
    const double fast_peak = peak_mib();

    std::printf("shape=%s N=%d M=%d threads=%d tolerance=%g preconditioner=%g leaf=%d problem_s=%.2f system_s=%.3f "
                "tree_s=%.3f compression_s=%.3f factorisation_s=%.3f iterations_s=%.3f iterations=%d products=%d "
                "products_s=%.3f preconditioner_s=%.3f keeping_s=%.3f kept_MiB=%.0f products_tolerance=%.0e interior_s=%.3f fast_total_s=%.3f residual=%.2e plain_residual=%.2e status=%d "
                "sigma=%.2e rank=%d inverse_MiB=%.0f peak_MiB=%.0f",
                shape.c_str(), p.n_elements, p.n_field_points, omp_get_max_threads(), tolerances.answer,
                r.preconditioner_tolerance, settings.leaf_size, seconds_problem, seconds_system, r.seconds_tree,
                r.seconds_compression, r.seconds_factorisation, r.seconds_iterations, r.gmres.iterations, r.products,
                r.seconds_products, r.seconds_preconditioner, r.seconds_keeping, double(r.kept_entries_bytes) / 1048576.0, products_tolerance, seconds_interior, fast_total, r.gmres.error_estimate, r.gmres.residual,
                r.status == 0 && beyond_reach(tolerances) ? 1 : r.status, r.gmres.smallest_singular_value, r.largest_rank, double(r.preconditioner_bytes) / 1048576.0, fast_peak);
    if (settings.estimate_condition) std::printf(" condition=%.3e", r.condition.condition);

    if (dense) {
        BemProblem d = shape == "plate" ? plate(n, MatrixStorage::in_problem) : disk(n, MatrixStorage::in_problem);
        t = omp_get_wtime();
        assemble_rhs(d);
        assemble_matrix(d);
        const int nn = d.n_elements, one = 1;
        int info = 0;
        std::copy(d.rhs.data(), d.rhs.data() + d.rhs.size(), d.solution.data());
        dgesv_(&nn, &one, d.system_matrix.data(), &nn, d.pivots.data(), d.solution.data(), &nn, &info);
        evaluate_field_potentials(d);
        const double dense_total = omp_get_wtime() - t;
        double diff = 0, scale = 0, field_diff = 0, field_scale = 0;
        for (std::int32_t k = 0; k < nn; ++k) {
            scale = std::max(scale, std::fabs(d.solution[k]));
            diff = std::max(diff, std::fabs(d.solution[k] - x[k]));
        }
        for (std::int32_t k = 0; k < d.n_field_points; ++k) {
            field_scale = std::max(field_scale, std::fabs(d.field_phi[k]));
            field_diff = std::max(field_diff, std::fabs(d.field_phi[k] - p.field_phi[k]));
        }
        std::printf(" dense_total_s=%.3f dense_over_fast=%.2f boundary_difference=%.2e interior_difference=%.2e",
                    dense_total, dense_total / fast_total, diff / scale, field_diff / field_scale);
    }
    std::printf("\n");
    return 0;
}
