// Looking at the room an address-space limit leaves.
#include "core/address_space.h"

#include <sys/mman.h>
#include <sys/resource.h>

namespace bem2d {

// Reads the soft address-space limit and, where one is set, finds out by a trial mapping whether
// the solver's buffer still fits.
std::optional<std::uint64_t> address_space_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    return std::uint64_t(limit.rlim_cur);
}

bool solver_buffer_fits() {
    if (!address_space_limit()) return true;
    const std::size_t probe = kSolverBufferBytes + kRuntimeSlackBytes;
    // PROT_NONE and MAP_NORESERVE claim 160 MiB (128 + 32) of addresses without using memory.
    void* map = ::mmap(nullptr, probe, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (map == MAP_FAILED) return false;
    ::munmap(map, probe);
    return true;
}

}  // namespace bem2d
