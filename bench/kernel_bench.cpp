// The influence kernel alone, one core: pairs (point, element) per second at each lane width,
// against a bare loop of the same library calls, and inside the matrix pass's column loop.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bem/assembly_dispatch.h"
#include "bench_problems.h"
#include "bench_support.h"
#include "influence_sweeps.h"

namespace bem2d::bench {
namespace {

using Sweep = double (*)(const double*, std::int32_t, const ElementData*, std::int32_t);

// 512 collocation points of a 512-element disk against all 512 elements: the points of one
// tile of the passes, which stay in the first-level cache.
constexpr std::int32_t kSweepSize = 512;

void set_pair_rate(benchmark::State& state, double pairs_per_iteration) {
    state.counters["pairs_per_s"] =
        benchmark::Counter(pairs_per_iteration * double(state.iterations()), benchmark::Counter::kIsRate);
}

void run_sweep(benchmark::State& state, Sweep sweep, const BemProblem& p) {
    std::vector<ElementData> elements(std::size_t(p.n_elements));
    element_data(p, elements.data());
    for (auto _ : state) {
        double sum = sweep(p.colloc_xy.data(), p.n_elements, elements.data(), p.n_elements);
        benchmark::DoNotOptimize(sum);
    }
    set_pair_rate(state, double(p.n_elements) * double(p.n_elements));
}

void BM_ElementInfluence(benchmark::State& state) {
    const int lanes = int(state.range(0));
    if (lanes == 4 && !four_lanes_available()) {
        state.SkipWithError("this processor has no AVX2: no four-lane kernel");
        return;
    }
    const Sweep sweep = lanes == 1 ? influence_sweep_scalar
                        : lanes == 2 ? influence_sweep_two_lanes
                                     : influence_sweep_four_lanes;
    run_sweep(state, sweep, cached_disk_problem(kSweepSize, 0, Conditions::mixed));
}
BENCHMARK(BM_ElementInfluence)->ArgName("lanes")->Arg(1)->Arg(2)->Arg(4);

// One atan2, one log and one log1p per pair and nothing else of the integrals.
void BM_BareCalls(benchmark::State& state) {
    const int lanes = int(state.range(0));
    const std::int32_t n = std::int32_t(state.range(1));
    if (lanes == 4 && !four_lanes_available()) {
        state.SkipWithError("this processor has no AVX2: no four-lane calls");
        return;
    }
    run_sweep(state, lanes == 2 ? bare_calls_two_lanes : bare_calls_four_lanes,
              cached_disk_problem(n, 0, Conditions::all_potential));
}
BENCHMARK(BM_BareCalls)->ArgNames({"lanes", "n"})->ArgsProduct({{2, 4}, {kSweepSize, 1000, 4000}});

// The matrix pass's own column kernel on one core, every column in turn, as one thread of
// assemble_matrix runs its block. With every element of kind 1.0 each entry is −G, so each
// pair makes the same three calls as the bare loop over the same points and elements.
void BM_MatrixColumnsOneCore(benchmark::State& state) {
    const int lanes = int(state.range(0));
    const std::int32_t n = std::int32_t(state.range(1));
    const Conditions conditions = state.range(2) == 0 ? Conditions::all_potential : Conditions::mixed;
    if (lanes == 4 && !four_lanes_available()) {
        state.SkipWithError("this processor has no AVX2: no four-lane kernel");
        return;
    }
    const AssemblyKernels& kernels = lanes == 4 ? kFourLaneKernels : kTwoLaneKernels;
    BemProblem& p = cached_disk_problem(n, 0, conditions);
    for (auto _ : state) {
        for (std::int32_t j = 0; j < n; ++j) kernels.matrix_column(p, j);
        benchmark::ClobberMemory();
    }
    set_pair_rate(state, double(n) * double(n));
}
// conditions: 0 = potential prescribed everywhere, 1 = mixed (half the columns only F).
BENCHMARK(BM_MatrixColumnsOneCore)
    ->ArgNames({"lanes", "n", "mixed"})
    ->ArgsProduct({{2, 4}, {1000, 4000}, {0, 1}});

}  // namespace
}  // namespace bem2d::bench
