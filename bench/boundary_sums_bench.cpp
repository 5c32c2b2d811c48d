// bem2d_fmm_bench: the fast interior pass against the direct one on one problem, in one process.
//
//   bem2d_fmm_bench SHAPE LOG2N [--tolerance T] [--direct] [--repeat R] [--samples S]
//
// SHAPE is disk (the circle of radius 1) or plate (the square of side 10 with 100 round holes),
// N = M = 2^LOG2N: N elements and M field points inside the region. Boundary values from the
// harmonic u = 1 + x + x² − y². Prints one line of key=value figures: plan and apply seconds (the
// median of R runs), the direct pass's seconds with --direct, the largest error against the
// direct sums on S sample targets (256 by default) relative to their largest Σ(|G q| + |F u|), tree figures
// and the peak resident memory of the process.
#include <omp.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "bem/boundary_phases.h"
#include "bench_loops.h"
#include "bem/element_influence.h"
#include "fmm/boundary_sums.h"
#include "results/results_phases.h"

namespace {
using namespace bem2d;

constexpr int kHolesPerSide = 10;  // the square of side 10
constexpr double kHoleRadius = 0.3;

// The arrays the fast and the direct interior passes read; no matrix.
BemProblem problem_of(const std::vector<bench::Loop>& loops, const std::vector<double>& field_xy) {
    BemProblem p = bench::loops_problem(loops, field_xy, MatrixStorage::none);
    const std::int64_t n = p.n_elements;
    // u = 1 + x + x² − y² as the potential, its normal derivative as the flux (kind 1, the solution = q),
    // so that the interior pass forms Σ G q − F u with these values.
    for (std::int64_t j = 0; j < n; ++j) {
        const double x = p.colloc_xy[2 * j], y = p.colloc_xy[2 * j + 1];
        p.bc[2 * j] = kPotentialPrescribed;
        p.bc[2 * j + 1] = 1 + x + x * x - y * y;
        p.solution[j] = (1 + 2 * x) * p.normal_xy[2 * j] - 2 * y * p.normal_xy[2 * j + 1];
    }
    return p;
}

BemProblem disk(std::int64_t n) {
    std::vector<double> field;
    const double golden = std::numbers::pi * (3 - std::sqrt(5.0));
    for (std::int64_t k = 0; k < n; ++k) {
        const double r = 0.999 * std::sqrt((double(k) + 0.5) / double(n)), t = double(k) * golden;
        field.push_back(r * std::cos(t));
        field.push_back(r * std::sin(t));
    }
    return problem_of({bench::circle(n, 1.0, 0, 0, false)}, field);
}

BemProblem plate(std::int64_t n) {
    // Elements of one length h on the outer square and the 100 holes; field points from a
    // Halton sequence in the square, those in the plate kept.
    return problem_of(bench::plate_loops(n, kHolesPerSide, kHoleRadius),
                      bench::plate_field_points(n, kHolesPerSide, kHoleRadius));
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bem2d_fmm_bench disk|plate LOG2N [--tolerance T] [--direct] [--repeat R] [--samples S]\n");
        return 2;
    }
    const std::string shape = argv[1];
    const std::int64_t n = std::int64_t(1) << std::atoi(argv[2]);
    double tolerance = 1e-10;
    bool direct = false;
    int repeat = 3;
    std::size_t sample_count = 256;
    for (int k = 3; k < argc; ++k) {
        if (!std::strcmp(argv[k], "--tolerance") && k + 1 < argc) tolerance = std::atof(argv[++k]);
        else if (!std::strcmp(argv[k], "--direct")) direct = true;
        else if (!std::strcmp(argv[k], "--repeat") && k + 1 < argc) repeat = std::atoi(argv[++k]);
        else if (!std::strcmp(argv[k], "--samples") && k + 1 < argc) sample_count = std::size_t(std::atol(argv[++k]));
    }
    BemProblem p = shape == "plate" ? plate(n) : disk(n);
    const std::size_t m = std::size_t(p.n_field_points), ne = std::size_t(p.n_elements);
    std::vector<double> u(ne), q(ne);
    for (std::size_t j = 0; j < ne; ++j) {
        u[j] = p.bc[2 * j + 1];
        q[j] = p.solution[j];
    }

    std::vector<double> plan_times, apply_times, fast(m);
    BoundarySumsStats stats{};
    for (int r = 0; r < repeat; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        const auto plan = plan_boundary_sums(p, p.field_xy.data(), std::int64_t(m), TargetKind::field_points, tolerance);
        plan_times.push_back(seconds_since(t0));
        t0 = std::chrono::steady_clock::now();
        apply_boundary_sums(*plan, u.data(), q.data(), fast.data());
        apply_times.push_back(seconds_since(t0));
        stats = boundary_sums_stats(*plan);
    }
    std::sort(plan_times.begin(), plan_times.end());
    std::sort(apply_times.begin(), apply_times.end());
    const double plan_s = plan_times[plan_times.size() / 2], apply_s = apply_times[apply_times.size() / 2];

    double direct_s = -1;
    if (direct) {
        const auto t0 = std::chrono::steady_clock::now();
        evaluate_field_potentials(p);
        direct_s = seconds_since(t0);
    }
    // The error on the sample targets, against the direct sums there, relative to the largest
    // Σ (|G q| + |F u|) over those targets.
    double error = 0, scale = 0;
    const std::size_t samples = std::min(sample_count, m);
#pragma omp parallel for schedule(dynamic) reduction(max : error, scale)
    for (std::size_t s = 0; s < samples; ++s) {
        const std::size_t i = s * (m / samples);  // samples > 0 inside the loop
        double sum = 0, magnitude = 0;
        for (std::int32_t j = 0; j < p.n_elements; ++j) {
            const auto gf = baseline::element_influence(baseline::Lanes1{p.field_xy[2 * i]}, baseline::Lanes1{p.field_xy[2 * i + 1]},
                                                        baseline::element_ends(p, j));
            sum = (sum + gf.g.v * q[std::size_t(j)]) - gf.f.v * u[std::size_t(j)];
            magnitude += std::fabs(gf.g.v * q[std::size_t(j)]) + std::fabs(gf.f.v * u[std::size_t(j)]);
        }
        error = std::max(error, std::fabs(fast[i] - sum));
        scale = std::max(scale, magnitude);
    }
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::printf("shape=%s n=%zu m=%zu tolerance=%g threads=%d plan_s=%.4f apply_s=%.4f fast_s=%.4f direct_s=%.3f "
                "relative_error=%.2e terms=%d boxes=%lld leaves=%lld levels=%lld m2l=%lld near_pairs=%lld "
                "near_evaluations=%lld plan_mb=%.1f apply_mb=%.1f peak_rss_mb=%.1f\n",
                shape.c_str(), ne, m, tolerance, omp_get_max_threads(), plan_s, apply_s, plan_s + apply_s, direct_s,
                scale > 0 ? error / scale : 0.0, stats.expansion_terms, (long long)stats.boxes, (long long)stats.leaves,
                (long long)stats.levels, (long long)stats.multipole_to_local_pairs, (long long)stats.near_field_pairs,
                (long long)stats.near_field_element_evaluations, double(stats.plan_bytes) / 1e6,
                double(stats.apply_bytes) / 1e6, double(usage.ru_maxrss) / 1e3);
    return 0;
}
