// What memory a run can really have, compared with what it needs before its arrays are taken.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace bem2d {

// The bytes this process can still take: the least of its address-space room (RLIMIT_AS less
// the address space it maps), its data room (RLIMIT_DATA less its data), the room left in its
// control groups (cgroup v2 memory.max, v1 memory.limit_in_bytes, of its group and every group
// above, less the memory charged there that cannot be reclaimed), and the machine's
// MemAvailable. SIZE_MAX where nothing limits.
std::size_t available_memory_bytes();

// The address space alone that the process can still map: the least of its RLIMIT_AS and
// RLIMIT_DATA rooms, SIZE_MAX where neither limits. (A mapping that is never touched costs no
// memory of the machine or of a control group, but counts against these.)
std::size_t address_room();

// "" when bytes_needed fit in what the process can have, else the diagnostic naming both
// figures: "not enough memory: the run needs X bytes, Y are available".
std::string memory_shortfall(std::size_t bytes_needed);

// Stops the run with that diagnostic when bytes_needed do not fit.
void stop_unless_memory_available(std::size_t bytes_needed);

// Within its scope an allocation that fails, on any thread, stops the run with "<what>: not enough
// memory": the fast paths allocate as they go, inside parallel regions, where an exception
// could only end the process without a word. (Allocations that ask for no exception stop too.)
class StopWhenMemoryRunsOut {
public:
    explicit StopWhenMemoryRunsOut(std::string what);
    ~StopWhenMemoryRunsOut();
    StopWhenMemoryRunsOut(const StopWhenMemoryRunsOut&) = delete;
    StopWhenMemoryRunsOut& operator=(const StopWhenMemoryRunsOut&) = delete;

private:
    void (*previous_)();
};

// The room in the control groups that the text of /proc/self/cgroup names, with the cgroup v2
// hierarchy mounted at unified_root and the v1 memory hierarchy at memory_root (either may be
// absent). SIZE_MAX when no group has a limit.
std::size_t control_group_room(std::string_view proc_self_cgroup, const std::filesystem::path& unified_root,
                               const std::filesystem::path& memory_root);

}  // namespace bem2d
