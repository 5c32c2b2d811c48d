// The three parallel passes, the dense solve and the interior evaluation on all threads.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bem/boundary_phases.h"
#include "bench_problems.h"
#include "bench_support.h"
#include "results/results_phases.h"

namespace bem2d::bench {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Seconds to start and join one empty team of the default size, back to back with other
// starts: the median of several batches, each the mean over many starts.
double seconds_per_empty_team() {
    constexpr int kBatch = 2000, kBatches = 7;
    for (int k = 0; k < 200; ++k) {
#pragma omp parallel
        benchmark::DoNotOptimize(omp_get_thread_num());
    }
    std::vector<double> batches;
    for (int b = 0; b < kBatches; ++b) {
        const Clock::time_point t0 = Clock::now();
        for (int k = 0; k < kBatch; ++k) {
#pragma omp parallel
            benchmark::DoNotOptimize(omp_get_thread_num());
        }
        batches.push_back(seconds_since(t0) / kBatch);
    }
    std::sort(batches.begin(), batches.end());
    return batches[kBatches / 2];
}

void BM_EmptyTeams(benchmark::State& state) {
    const std::int64_t teams = state.range(0);
    for (auto _ : state) {
        for (std::int64_t k = 0; k < teams; ++k) {
#pragma omp parallel
            benchmark::DoNotOptimize(omp_get_thread_num());
        }
    }
    state.counters["s_per_team"] =
        benchmark::Counter(double(teams) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["threads"] = default_threads();
}
BENCHMARK(BM_EmptyTeams)->ArgName("teams")->Arg(1)->Arg(1000)->Arg(4000)->UseRealTime();

enum class Pass { rhs, matrix, field };

// One pass at n = m, on the default number of threads, with the share of its time that its one
// team start takes, and the share that n team starts (one per element) would take.
void BM_Pass(benchmark::State& state, Pass pass) {
    const std::int32_t n = std::int32_t(state.range(0));
    BemProblem& p = cached_disk_problem(n, n, Conditions::mixed);
    double seconds = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        switch (pass) {
            case Pass::rhs: assemble_rhs(p); break;
            case Pass::matrix: assemble_matrix(p); break;
            case Pass::field: evaluate_field_potentials(p); break;
        }
        seconds += seconds_since(t0);
        benchmark::ClobberMemory();
    }
    const double per_pass = seconds / double(state.iterations());
    const double per_team = seconds_per_empty_team();
    const double teams_started = 1;  // each pass is one parallel region
    state.counters["pairs_per_s"] =
        benchmark::Counter(double(n) * double(n) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["team_start_share"] = teams_started * per_team / per_pass;
    state.counters["per_element_teams_share"] = double(n) * per_team / per_pass;
    state.counters["s_per_team"] = per_team;
    state.counters["threads"] = default_threads();
}
BENCHMARK_CAPTURE(BM_Pass, assemble_rhs, Pass::rhs)->ArgName("n")->Arg(1000)->Arg(4000)->UseRealTime();
BENCHMARK_CAPTURE(BM_Pass, assemble_matrix, Pass::matrix)->ArgName("n")->Arg(1000)->Arg(4000)->UseRealTime();
BENCHMARK_CAPTURE(BM_Pass, evaluate_field_potentials, Pass::field)->ArgName("n")->Arg(1000)->Arg(4000)->UseRealTime();

// dgesv alone on the matrix of assemble_matrix, copied afresh outside the timed region.
void BM_Dgesv(benchmark::State& state) {
    const std::int32_t n = std::int32_t(state.range(0));
    const BemProblem& p = cached_disk_problem(n, n, Conditions::mixed);
    const std::size_t order_entries = static_cast<std::size_t>(n);
    std::vector<double> a(order_entries * order_entries), b(order_entries);
    std::vector<int> pivots(order_entries);
    const int order = n, one = 1;
    int info = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(a.data(), p.system_matrix.data(), a.size() * sizeof(double));
        std::fill(b.begin(), b.end(), 1.0);
        state.ResumeTiming();
        dgesv_(&order, &one, a.data(), &order, pivots.data(), b.data(), &order, &info);
    }
    if (info != 0) state.SkipWithError("dgesv reported a non-zero status");
    const double flops = 2.0 / 3.0 * double(n) * double(n) * double(n);
    state.counters["GFLOPS"] = benchmark::Counter(flops / 1e9 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Dgesv)->ArgName("n")->Arg(1000)->Arg(4000)->UseRealTime()->Unit(benchmark::kMillisecond);

// The interior evaluation at N = 400, M = 300000 on a given number of threads (0: the default).
void BM_Interior(benchmark::State& state) {
    const int threads = state.range(0) == 0 ? default_threads() : int(state.range(0));
    constexpr std::int32_t n = 400, m = 300000;
    BemProblem& p = cached_disk_problem(n, m, Conditions::mixed);
    omp_set_num_threads(threads);
    for (auto _ : state) {
        evaluate_field_potentials(p);
        benchmark::ClobberMemory();
    }
    omp_set_num_threads(default_threads());
    state.counters["pairs_per_s"] =
        benchmark::Counter(double(n) * double(m) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["threads"] = threads;
}
BENCHMARK(BM_Interior)->ArgName("threads")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bem2d::bench
