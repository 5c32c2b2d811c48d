// The Google Benchmark programs of bem2d: the influence kernel, the passes, the solve.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <string>

#include "bem/assembly_dispatch.h"
#include "bench_support.h"
#include "core/floating_point_mode.h"
#include "influence_sweeps.h"

namespace bem2d::bench {
namespace {
int threads_at_start = 0;
}

int default_threads() { return threads_at_start; }

bool four_lanes_available() {
    return four_lane_sweeps_built() && four_lane_kernels_built() && widest_lane_width() >= 4;
}

}  // namespace bem2d::bench

int main(int argc, char** argv) {
    // The same floating-point mode as a run of bem2d, on this thread and on the worker threads,
    // which start here rather than inside the first benchmark.
    bem2d::set_flush_to_zero_mode();
#pragma omp parallel
    bem2d::set_flush_to_zero_mode();
    bem2d::bench::threads_at_start = omp_get_max_threads();
    benchmark::AddCustomContext("omp_threads", std::to_string(bem2d::bench::default_threads()));
    benchmark::AddCustomContext("widest_lane_width", std::to_string(bem2d::widest_lane_width()));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
