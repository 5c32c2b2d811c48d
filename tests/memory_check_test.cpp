// The room in the control groups, read from a hierarchy of files laid out as the kernel does.
#include <gtest/gtest.h>

#include <limits>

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

TEST(MemoryCheck, ThisProcessHasRoomWithinTheMachinesMemory) {
    const std::string meminfo = read_file("/proc/meminfo");
    const std::size_t total_kib = std::stoull(meminfo.substr(meminfo.find("MemTotal:") + 9));
    const std::size_t available = available_memory_bytes();
    EXPECT_GT(available, std::size_t(1) << 20);
    EXPECT_LE(available, total_kib * 1024);
}

}  // namespace
}  // namespace bem2d
