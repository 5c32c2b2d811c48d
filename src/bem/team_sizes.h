// How many threads the work of each parallel phase pays for. Every threshold of the program's
// team sizes is here, measured on a 15-core AMD EPYC machine (bench/run-threads-bench): a thread
// joins a team only when its share of the work outweighs waking it and the risk that it waits on
// a core that another job holds.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cstdint>

namespace bem2d {

// (point, element) pairs per thread in the right-hand side, matrix and interior passes: one pair
// costs about 25 ns on one core, so a thread gets at least about half a millisecond of work.
inline constexpr std::int64_t kPairsPerPassThread = 20000;

// Floating-point operations per thread in the LU factorisation (2/3·N³ of them): below N ≈ 670
// one thread solves fastest; from N ≈ 1500 the solve takes every thread it may.
inline constexpr double kSolveFlopsPerThread = 1e8;

// Threads for `work` units at `work_per_thread` each: at least one, at most `budget`.
inline int team_size_for(double work, double work_per_thread, int budget) {
    const double wanted = work / work_per_thread;
    if (!(wanted >= 2)) return 1;
    return std::max(1, int(std::min(wanted, double(std::max(budget, 1)))));
}

// The team of a pass over `pairs` pairs; the budget is the run time's thread count.
inline int pass_team_size(std::int64_t pairs) {
    return team_size_for(double(pairs), double(kPairsPerPassThread), omp_get_max_threads());
}

// The team of the LU factorisation of order n, within `budget` threads.
inline int solve_team_size(std::int32_t n, int budget) {
    return team_size_for(2.0 / 3.0 * double(n) * double(n) * double(n), kSolveFlopsPerThread, budget);
}

}  // namespace bem2d
