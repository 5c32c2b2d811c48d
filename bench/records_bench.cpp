// Writing the results files of a large run: a million interior records and a million
// free-format records, formatted and written to a file in the temporary folder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "core/bem_problem.h"
#include "core/free_format.h"
#include "core/record_output.h"
#include "results/results_phases.h"

namespace bem2d::bench {
namespace {

constexpr std::int32_t kRecords = 1000000;

std::string scratch_file(const char* name) {
    return (std::filesystem::temp_directory_path() / name).string();
}

// "phi_domain.plt" for M = 10⁶: three 18-column exponent fields per record.
void BM_WriteFieldRecords(benchmark::State& state) {
    BemProblem p;
    p.n_field_points = kRecords;
    allocate_problem_arrays(p);
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> u(-10, 10);
    for (std::int32_t k = 0; k < kRecords; ++k) {
        p.field_xy[2 * k] = u(random);
        p.field_xy[2 * k + 1] = u(random);
        p.field_phi[k] = u(random) * 1e-3;
    }
    const std::string path = scratch_file("bem2d_bench_phi_domain.plt");
    for (auto _ : state) {
        RecordOutput file = RecordOutput::open_file(path);
        write_field_potentials(p, file);
    }  // the file is flushed and closed inside the timed loop
    state.counters["records/s"] = benchmark::Counter(double(kRecords), benchmark::Counter::kIsIterationInvariantRate);
    std::remove(path.c_str());
}
BENCHMARK(BM_WriteFieldRecords)->Unit(benchmark::kMillisecond)->UseRealTime();

// Free-format records of an integer and a double, as in "phi_boundary.plt".
void BM_WriteFreeFormatRecords(benchmark::State& state) {
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> u(-10, 10);
    std::vector<double> values(kRecords);
    for (double& v : values) v = u(random);
    const std::string path = scratch_file("bem2d_bench_phi_boundary.plt");
    for (auto _ : state) {
        RecordOutput file = RecordOutput::open_file(path);
        for (std::int32_t k = 0; k < kRecords; ++k) write_free_format(file, {k + 1, values[k]});
    }
    state.counters["records/s"] = benchmark::Counter(double(kRecords), benchmark::Counter::kIsIterationInvariantRate);
    std::remove(path.c_str());
}
BENCHMARK(BM_WriteFreeFormatRecords)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace bem2d::bench
