// Reading the limits and the memory in use from /proc and the control-group file systems.
#include "core/memory_check.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <limits>
#include <new>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "core/run_failure.h"

namespace bem2d {
namespace {
constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The unsigned number at the start of text (after blanks), or kUnlimited when there is none:
// "max" in cgroup v2, and v1's limit of "no limit" is beyond any real size anyway.
std::size_t leading_number(std::string_view text) {
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return kUnlimited;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
    if (error != std::errc{} || end == text.data() + start) return kUnlimited;
    return std::size_t(value);
}

// The number after "key" at the start of a line of text ("MemAvailable:", "VmSize:",
// "inactive_file "), times unit; kUnlimited when the key is absent.
std::size_t keyed_number(const std::string& text, std::string_view key, std::size_t unit) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line(text.data() + at, end - at);
        if (line.substr(0, key.size()) == key) {
            const std::size_t value = leading_number(line.substr(key.size()));
            return value == kUnlimited || value > kUnlimited / unit ? kUnlimited : value * unit;
        }
        at = end + 1;
    }
    return kUnlimited;
}

std::size_t room(std::size_t limit, std::size_t used) {
    if (limit == kUnlimited) return kUnlimited;
    return limit > used ? limit - used : 0;
}

// Room under one group and every group above it, up to the root of the hierarchy. Memory
// charged to a group but reclaimable (inactive page cache) does not count as used.
std::size_t group_room(const std::filesystem::path& root, std::string_view group, const char* limit_file,
                       const char* usage_file, std::string_view inactive_key) {
    std::size_t least = kUnlimited;
    std::filesystem::path deeper = root;
    std::vector<std::filesystem::path> folders = {deeper};
    for (const auto& part : std::filesystem::path(group).relative_path()) {
        if (part.empty()) continue;
        deeper /= part;
        folders.push_back(deeper);
    }
    for (const std::filesystem::path& folder : folders) {
        const std::size_t limit = leading_number(file_text(folder / limit_file));
        if (limit != kUnlimited) {
            std::size_t used = leading_number(file_text(folder / usage_file));
            if (used == kUnlimited) used = 0;
            const std::size_t inactive = keyed_number(file_text(folder / "memory.stat"), inactive_key, 1);
            if (inactive != kUnlimited) used -= std::min(used, inactive);
            least = std::min(least, room(limit, used));
        }
    }
    return least;
}

// True when a v1 line's controllers, "memory" or a list such as "cpu,memory", hold memory.
bool names_memory(std::string_view controllers) {
    for (std::size_t at = 0; at <= controllers.size();) {
        const std::size_t end = std::min(controllers.find(',', at), controllers.size());
        if (controllers.substr(at, end - at) == "memory") return true;
        at = end + 1;
    }
    return false;
}

std::size_t address_space_room(int resource, std::size_t in_use) {
    struct rlimit limit {};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnlimited;
    return room(std::size_t(limit.rlim_cur), in_use);
}

std::size_t resident_room() {
    // A hybrid system mounts v2 at /sys/fs/cgroup/unified and v1's memory beside it.
    const std::filesystem::path unified =
        std::filesystem::exists("/sys/fs/cgroup/cgroup.controllers") ? "/sys/fs/cgroup" : "/sys/fs/cgroup/unified";
    return std::min(keyed_number(file_text("/proc/meminfo"), "MemAvailable:", 1024),
                    control_group_room(file_text("/proc/self/cgroup"), unified, "/sys/fs/cgroup/memory"));
}

std::string bytes_text(std::size_t bytes) {
    return bytes == kUnlimited ? "more than " + std::to_string(kUnlimited) : std::to_string(bytes);
}
}  // namespace

std::size_t address_room() {
    const std::string status = file_text("/proc/self/status");
    const std::size_t mapped = keyed_number(status, "VmSize:", 1024);
    const std::size_t data = keyed_number(status, "VmData:", 1024);
    return std::min(address_space_room(RLIMIT_AS, mapped == kUnlimited ? 0 : mapped),
                    address_space_room(RLIMIT_DATA, data == kUnlimited ? 0 : data));
}

std::size_t control_group_room(std::string_view proc_self_cgroup, const std::filesystem::path& unified_root,
                               const std::filesystem::path& memory_root) {
    std::size_t least = kUnlimited;
    // Lines "hierarchy:controllers:path": "0::/path" for v2, "4:memory:/path" for v1's memory.
    for (std::size_t at = 0; at < proc_self_cgroup.size();) {
        const std::size_t end = std::min(proc_self_cgroup.find('\n', at), proc_self_cgroup.size());
        const std::string_view line = proc_self_cgroup.substr(at, end - at);
        at = end + 1;
        const std::size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string_view::npos || second == std::string_view::npos) continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view group = line.substr(second + 1);
        if (line.substr(0, first) == "0" && controllers.empty()) {
            least = std::min(least, group_room(unified_root, group, "memory.max", "memory.current", "inactive_file "));
        } else if (names_memory(controllers)) {
            least = std::min(least, group_room(memory_root, group, "memory.limit_in_bytes", "memory.usage_in_bytes",
                                               "total_inactive_file "));
        }
    }
    return least;
}

std::size_t available_memory_bytes() { return std::min(resident_room(), address_room()); }

std::string memory_shortfall(std::size_t bytes_needed) {
    // The dense solver reserves a working buffer of 128 MiB of address space at its first call
    // and touches little of it: the limits of address space and data count it, the machine's
    // and the control group's memory do not. Measured with one to four threads, a run beyond
    // its arrays and working memory needed 130 to 150 MB of room under RLIMIT_DATA.
    constexpr std::size_t kSolverAddressSpace = std::size_t(96) << 20;
    std::size_t address_needed = 0;
    if (__builtin_add_overflow(bytes_needed, kSolverAddressSpace, &address_needed)) address_needed = kUnlimited;
    const std::size_t resident = resident_room(), address = address_room();
    const bool fits_resident = bytes_needed <= resident, fits_address = address_needed <= address;
    if (fits_resident && fits_address) return "";
    const bool address_short = !fits_address;
    return "not enough memory: the run needs " + bytes_text(address_short ? address_needed : bytes_needed) +
           " bytes, " + std::to_string(address_short ? address : resident) + " are available";
}

void stop_unless_memory_available(std::size_t bytes_needed) {
    const std::string shortfall = memory_shortfall(bytes_needed);
    if (!shortfall.empty()) stop_run(shortfall);
}

namespace {
std::string out_of_memory_message;
void stop_out_of_memory() { stop_run(out_of_memory_message); }
}  // namespace

StopWhenMemoryRunsOut::StopWhenMemoryRunsOut(std::string what) {
    out_of_memory_message = std::move(what) + ": not enough memory";
    previous_ = std::set_new_handler(stop_out_of_memory);
}

StopWhenMemoryRunsOut::~StopWhenMemoryRunsOut() { std::set_new_handler(previous_); }

}  // namespace bem2d
