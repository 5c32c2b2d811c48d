// The room in the control groups, read from a hierarchy of files laid out as the kernel does.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include <sys/resource.h>

#include "core/memory_check.h"
#include "run_harness.h"

namespace bem2d {
namespace {
using namespace testing_support;

TEST(MemoryCheck, ControlGroupRoomIsTheLeastAlongEveryHierarchy) {
    const auto root = scratch_folder("cgroups");
    const auto unified = root / "unified", memory = root / "memory";
    // v2: a limit on the parent, none on the run's own group; inactive page cache is reclaimable.
    std::filesystem::create_directories(unified / "jobs/run");
    write_file(unified / "jobs/memory.max", "1000000\n");
    write_file(unified / "jobs/memory.current", "400000\n");
    write_file(unified / "jobs/memory.stat", "anon 300000\ninactive_file 100000\nactive_file 0\n");
    write_file(unified / "jobs/run/memory.max", "max\n");
    write_file(unified / "jobs/run/memory.current", "350000\n");
    // v1: the group's own limit, nearly used up.
    std::filesystem::create_directories(memory / "batch");
    write_file(memory / "memory.limit_in_bytes", "9223372036854771712\n");
    write_file(memory / "memory.usage_in_bytes", "9000000\n");
    write_file(memory / "batch/memory.limit_in_bytes", "500000\n");
    write_file(memory / "batch/memory.usage_in_bytes", "450000\n");
    write_file(memory / "batch/memory.stat", "cache 60000\ntotal_inactive_file 50000\n");
    const std::size_t none = std::numeric_limits<std::size_t>::max();
    struct Case {
        const char* name;
        const char* proc_self_cgroup;
        std::size_t room;
    } cases[] = {
        {"v2 limit on the parent", "0::/jobs/run\n", 700000},
        {"v1 memory controller among others", "4:cpu,memory:/batch\n1:cpu:/\n", 100000},
        {"both, the least wins", "4:memory:/batch\n0::/jobs/run\n", 100000},
        {"groups with no limit", "0::/\n3:pids:/batch\n", none},
        {"a group whose files are absent", "0::/elsewhere\n", none},
        {"nothing readable", "", none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(control_group_room(c.proc_self_cgroup, unified, memory), c.room);
    }
}

// VmSize of /proc/self/status, in bytes.
std::size_t mapped_bytes() {
    const std::string status = read_file("/proc/self/status");
    return std::stoull(status.substr(status.find("VmSize:") + 7)) * 1024;
}

// In a child: a limit 200 MiB above what is mapped. The room is those 200 MiB, less the little
// the process maps between the two readings, and a run of 205 MiB is refused while one of 190 MiB
// is not (the check adds the solver's 96 MiB of address space to what a run needs).
[[noreturn]] void exit_zero_when_the_room_is_the_limits() {
    const std::size_t mib = std::size_t(1) << 20, room = 200 * mib;
    const rlimit limit{rlim_t(mapped_bytes() + room), rlim_t(mapped_bytes() + room)};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
    const std::size_t available = available_memory_bytes();
    const bool near = available <= room && available >= room - 4 * mib;
    const bool refuses = !memory_shortfall(205 * mib - 96 * mib).empty();
    const bool admits = memory_shortfall(190 * mib - 96 * mib).empty();
    std::_Exit(near && refuses && admits ? 0 : 1);
}

TEST(MemoryCheckDeathTest, AnAddressSpaceLimitLeavesItsRoomAndNoMore) {
#ifdef BEM2D_SANITIZE
    GTEST_SKIP() << "AddressSanitizer's shadow memory makes any address-space figure meaningless";
#endif
    EXPECT_EXIT(exit_zero_when_the_room_is_the_limits(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace bem2d

namespace bem2d {
namespace {

// An allocation that fails inside a parallel region, on any of its threads, stops the run with
// the scope's message, where the exception would have ended the process without a word.
[[noreturn]] void run_out_of_memory_in_a_team() {
    const StopWhenMemoryRunsOut out_of_memory("cannot create the test's blocks");
    volatile std::size_t petabyte = std::size_t(1) << 50;
#pragma omp parallel num_threads(3)
    {
        std::vector<char> block(petabyte);
        block[0] = 1;
    }
    std::_Exit(0);
}

TEST(MemoryCheckDeathTest, AnAllocationThatFailsInATeamStopsTheRun) {
#ifdef BEM2D_SANITIZE
    GTEST_SKIP() << "AddressSanitizer ends a process that asks for a petabyte with its own report";
#endif
    EXPECT_EXIT(run_out_of_memory_in_a_team(), testing::ExitedWithCode(1),
                "^bem2d: cannot create the test's blocks: not enough memory\n$");
}

}  // namespace
}  // namespace bem2d
