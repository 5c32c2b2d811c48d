// The static schedule of the parallel passes, made explicit.
#pragma once

#include <cstdint>
#include <utility>

namespace bem2d {

// The contiguous block of 0..count−1 that thread `thread` of `threads` owns under the static
// schedule without a chunk size: near-equal blocks in order, the first count % threads blocks
// one longer.
inline std::pair<std::int32_t, std::int32_t> static_block(std::int32_t count, int thread, int threads) {
    const std::int32_t base = count / threads, extra = count % threads;
    const std::int32_t begin = thread * base + (thread < extra ? thread : extra);
    return {begin, begin + base + (thread < extra ? 1 : 0)};
}

}  // namespace bem2d
