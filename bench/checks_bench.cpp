// The cost of the warnings' work beside the run: the boundary checks at N = 4000 and 2^20 (the
// crossings among them), the condition estimate of the solve (the 1-norm before the
// factorisation and dgecon after it), and the search for field points on an element, which runs
// inside the interior passes (the field-point sum there is costed as that pass's time against
// the same pass of the previous build; see bench/README.md).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bem/boundary_phases.h"
#include "bem/field_points_on_boundary.h"
#include "bench_loops.h"
#include "fmm/boundary_sums.h"
#include "results/results_phases.h"
#include "bench_problems.h"
#include "checks/boundary_checks.h"

extern "C" {
void dgecon_(const char* norm, const int* n, const double* a, const int* lda, const double* anorm, double* rcond,
             double* work, int* iwork, int* info, std::size_t norm_length);
double dlange_(const char* norm, const int* m, const int* n, const double* a, const int* lda, double* work,
               std::size_t norm_length);
}

namespace bem2d::bench {
namespace {

// check_boundary on the benchmark disk: mixed conditions (no capacity estimate) or the
// potential all round (with the estimate from a copy of 256 elements).
void BM_BoundaryChecks(benchmark::State& state, Conditions conditions) {
    const std::int32_t n = std::int32_t(state.range(0));
    const BemProblem& p = cached_disk_problem(n, n, conditions);
    for (auto _ : state) {
        Warnings warnings;
        warnings.stream = nullptr;
        benchmark::DoNotOptimize(check_boundary(p, warnings));
    }
}
BENCHMARK_CAPTURE(BM_BoundaryChecks, mixed, Conditions::mixed)->ArgName("n")->Arg(4000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BoundaryChecks, all_potential, Conditions::all_potential)->ArgName("n")->Arg(4000)->UseRealTime()->Unit(benchmark::kMillisecond);

// The boundaries at 2^20 elements with as many field points, no matrix: the disk of radius 2
// (one loop) and the plate with a hole in each of 32 × 32 cells.
enum class Large { disk, plate };

const BemProblem& large_problem(Large which) {
    static BemProblem problems[2];
    BemProblem& p = problems[int(which)];
    if (p.n_elements > 0) return p;
    constexpr std::int64_t kN = std::int64_t(1) << 20;
    const std::vector<Loop> loops =
        which == Large::disk ? std::vector<Loop>{circle(kN, kDiskRadius, 0, 0, false)} : plate_loops(kN, 32, 0.25);
    // The disk's points on the unit square, inside it.
    const std::vector<double> field =
        which == Large::disk ? plate_field_points(kN, 1, 0.0) : plate_field_points(kN, 32, 0.25);
    p = loops_problem(loops, field, MatrixStorage::none);
    for (std::int32_t j = 0; j < p.n_elements; ++j) {
        p.bc[2 * std::size_t(j)] = j % 2 ? kFluxPrescribed : kPotentialPrescribed;
        p.bc[2 * std::size_t(j) + 1] = 0.0;
    }
    return p;
}

// The mixed disk of n elements and field points, or the large disk at 2^20.
const BemProblem& disk_of_size(std::int32_t n) {
    return n < (1 << 20) ? cached_disk_problem(n, n, Conditions::mixed) : large_problem(Large::disk);
}

void BM_BoundaryChecksLarge(benchmark::State& state, Large which) {
    const BemProblem& p = large_problem(which);
    for (auto _ : state) {
        Warnings warnings;
        warnings.stream = nullptr;
        benchmark::DoNotOptimize(check_boundary(p, warnings));
    }
    state.counters["n"] = p.n_elements;
}
BENCHMARK_CAPTURE(BM_BoundaryChecksLarge, disk_2e20, Large::disk)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BoundaryChecksLarge, plate_2e20, Large::plate)->UseRealTime()->Unit(benchmark::kMillisecond);

// The search for crossing elements alone (the tree and every pair of meeting boxes).
void BM_BoundaryCrossings(benchmark::State& state) {
    const BemProblem& p = disk_of_size(std::int32_t(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(find_boundary_crossings(p));
    state.counters["n"] = p.n_elements;
}
BENCHMARK(BM_BoundaryCrossings)->ArgName("n")->Arg(4000)->Arg(1 << 20)->UseRealTime()->Unit(benchmark::kMillisecond);

// The field points on an element: the tree of element boxes, as the dense interior pass builds it
// on its calling thread, and the search of every point, as each thread of that pass searches its
// block (here on one thread), or as the fast pass searches them all in parallel.
void BM_ElementBoxTree(benchmark::State& state) {
    const BemProblem& p = disk_of_size(std::int32_t(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(build_element_box_tree(p));
}
BENCHMARK(BM_ElementBoxTree)->ArgName("n")->Arg(1000)->Arg(4000)->Arg(1 << 20)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FieldPointsOnBoundaryOneThread(benchmark::State& state) {
    const BemProblem& p = disk_of_size(std::int32_t(state.range(0)));
    const ElementBoxTree tree = build_element_box_tree(p);
    for (auto _ : state) {
        std::vector<std::int32_t> found;
        find_field_points_on_boundary(p, tree, 0, p.n_field_points, found);
        benchmark::DoNotOptimize(found);
    }
    state.counters["m"] = p.n_field_points;
}
BENCHMARK(BM_FieldPointsOnBoundaryOneThread)->ArgName("n")->Arg(1000)->Arg(4000)->Arg(1 << 20)->UseRealTime()->Unit(benchmark::kMillisecond);

// The fast interior pass on the large boundaries, whole, and the search for its points on an
// element from the near field of its plan, alone.
void BM_FastInteriorPass(benchmark::State& state, Large which) {
    BemProblem& p = const_cast<BemProblem&>(large_problem(which));
    for (auto _ : state) benchmark::DoNotOptimize(evaluate_field_potentials_fast(p, 1e-10));
}
BENCHMARK_CAPTURE(BM_FastInteriorPass, disk_2e20, Large::disk)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FastInteriorPass, plate_2e20, Large::plate)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TargetsOnElements(benchmark::State& state, Large which) {
    const BemProblem& p = large_problem(which);
    const BoundarySumsPlanPtr plan =
        plan_boundary_sums(p, p.field_xy.data(), p.n_field_points, TargetKind::field_points, 1e-10);
    for (auto _ : state) benchmark::DoNotOptimize(targets_on_elements(*plan, p));
}
BENCHMARK_CAPTURE(BM_TargetsOnElements, disk_2e20, Large::disk)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TargetsOnElements, plate_2e20, Large::plate)->UseRealTime()->Unit(benchmark::kMillisecond);

// The 1-norm of the matrix, as the solve takes it before the factorisation when it estimates the
// condition.
void BM_OneNorm(benchmark::State& state) {
    const std::int32_t n = std::int32_t(state.range(0));
    const BemProblem& p = cached_disk_problem(n, n, Conditions::mixed);
    std::vector<double> work(1);
    for (auto _ : state) benchmark::DoNotOptimize(dlange_("1", &n, &n, p.system_matrix.data(), &n, work.data(), 1));
}
BENCHMARK(BM_OneNorm)->ArgName("n")->Arg(4000)->UseRealTime()->Unit(benchmark::kMillisecond);

// dgecon on the factors of the matrix, as the solve calls it after dgesv.
void BM_Dgecon(benchmark::State& state) {
    const std::int32_t n = std::int32_t(state.range(0));
    const BemProblem& p = cached_disk_problem(n, n, Conditions::mixed);
    const std::size_t entries = std::size_t(n) * std::size_t(n);
    std::vector<double> factors(p.system_matrix.data(), p.system_matrix.data() + entries), b(std::size_t(n), 1.0);
    std::vector<int> pivots(static_cast<std::size_t>(n)), iwork(static_cast<std::size_t>(n));
    std::vector<double> work(4 * std::size_t(n));
    const int one = 1;
    int info = 0;
    dgesv_(&n, &one, factors.data(), &n, pivots.data(), b.data(), &n, &info);
    const double norm = dlange_("1", &n, &n, p.system_matrix.data(), &n, work.data(), 1);
    double rcond = 0;
    for (auto _ : state) {
        dgecon_("1", &n, factors.data(), &n, &norm, &rcond, work.data(), iwork.data(), &info, 1);
        benchmark::DoNotOptimize(rcond);
    }
    state.counters["rcond"] = rcond;
}
BENCHMARK(BM_Dgecon)->ArgName("n")->Arg(4000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bem2d::bench
