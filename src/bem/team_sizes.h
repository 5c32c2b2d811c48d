// How many threads the work of each parallel phase pays for. Every threshold of the program's
// team sizes is here. They were measured on a 15-core AMD EPYC machine shared with other jobs
// (bem2d_phase_times at 1 to 15 threads, N = 60 to 2000; bench/results/*-threads.md): a thread
// joins a team only when its share of the work outweighs waking it and the risk that it waits
// on a core that another job holds. On an idle machine larger teams would gain a little on
// mid-sized decks; on a busy one they lose much more.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cstdint>

namespace bem2d {

// (point, element) pairs per thread in the right-hand side, matrix and interior passes: a pair
// costs about 20 ns on one core, so each thread gets about a millisecond of work or more. A
// pass of N = 120 ran fastest on one thread, of N = 500 on two to eight.
inline constexpr std::int64_t kPairsPerPassThread = 40000;

// Floating-point operations per thread in the LU factorisation (2/3·N³ of them). On the busy
// machine one or two threads solved N = 500 and 1000 fastest; on an idle one every thread
// pays from about N = 2000 (docs/speed-and-threads.md). One thread up to N ≈ 840, fifteen from N ≈ 1650.
inline constexpr double kSolveFlopsPerThread = 2e8;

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
