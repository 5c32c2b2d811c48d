// What an address-space limit (ulimit -v) leaves room for: OpenBLAS maps a large buffer for every
// thread at its start and for the first solve, and retries for ever when a map fails, so the
// launcher sizes the teams by it and the solve looks before it starts.
#pragma once

#include <cstdint>
#include <optional>

namespace bem2d {

inline constexpr std::uint64_t kMiB = std::uint64_t(1) << 20;
// The buffer OpenBLAS 0.3.21 maps per thread at its start, and once more at the first solve
// (measured: the address space grows by 128 MiB per thread and by 128 MiB in the first dgesv).
inline constexpr std::uint64_t kSolverBufferBytes = 128 * kMiB;
// A worker thread beyond the first: its solver buffer and its stack (8 MiB by default) with room.
inline constexpr std::uint64_t kBytesPerExtraThread = kSolverBufferBytes + 16 * kMiB;
// Room for the run time's and the libraries' own allocations.
inline constexpr std::uint64_t kRuntimeSlackBytes = 32 * kMiB;

// The process's address-space limit in bytes; absent when unlimited.
std::optional<std::uint64_t> address_space_limit();

// False when an address-space limit leaves no room to map the solver's buffer now: OpenBLAS
// would retry its map for ever.
bool solver_buffer_fits();

}  // namespace bem2d
