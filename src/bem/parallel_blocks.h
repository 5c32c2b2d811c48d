// The static schedule of the parallel passes, made explicit.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "bem/team_sizes.h"
#include "core/floating_point_mode.h"

namespace bem2d {

// The contiguous block of 0..count−1 that thread `thread` of `threads` owns under the static
// schedule without a chunk size: near-equal blocks in order, the first count % threads blocks
// one longer.
inline std::pair<std::int32_t, std::int32_t> static_block(std::int32_t count, int thread, int threads) {
    const std::int32_t base = count / threads, extra = count % threads;
    const std::int32_t begin = thread * base + (thread < extra ? thread : extra);
    return {begin, begin + base + (thread < extra ? 1 : 0)};
}

// Runs body(begin, end) on every thread of one parallel region, each with its static block of
// 0..count−1; each of the count items costs pairs_per_item (point, element) pairs, and the team
// has as many threads as those pairs pay for (team_sizes.h). A pass that loops over the elements
// inside its block gives every entry one owner and the contributions in element order whatever
// the team size, as one team per element would, without starting N teams. The workers compute
// in the run's floating-point mode, like the main thread.
template <class Body>
void for_static_blocks(std::int32_t count, std::int64_t pairs_per_item, Body&& body) {
    if (count < 1) return;
    const int team = pass_team_size(std::int64_t(count) * std::max<std::int64_t>(pairs_per_item, 1));
#pragma omp parallel num_threads(team)
    {
        set_flush_to_zero_mode();
        const auto [begin, end] = static_block(count, omp_get_thread_num(), omp_get_num_threads());
        body(begin, end);
    }
}

}  // namespace bem2d
