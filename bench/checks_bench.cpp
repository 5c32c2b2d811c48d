// The cost of the warnings' work at N = M = 4000 beside the run: the boundary checks, the
// condition estimate of the solve (the 1-norm before the factorisation and dgecon after it),
// and the field-point sum, which runs inside the interior pass (its cost is that pass's time
// against the same pass of the previous build; see bench/README.md).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bem/boundary_phases.h"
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
