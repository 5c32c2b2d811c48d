// Clocks of the run: process CPU time of all threads and wall-clock time since process start.
#include "results/run_timing.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>

#include "core/free_format.h"

namespace bem2d {
namespace {
// The origin of elapsed time: a monotonic reading taken while the program is being loaded,
// before main runs, so that the wall-clock figure counts the whole life of the process.
timespec process_start{};
bool process_start_taken = false;

__attribute__((constructor(101))) void take_process_start() {
    process_start_taken = clock_gettime(CLOCK_MONOTONIC, &process_start) == 0;
}

// Whole milliseconds since the process started, or −1 when they cannot be had.
long long elapsed_milliseconds() {
    timespec now;
    if (!process_start_taken || clock_gettime(CLOCK_MONOTONIC, &now) != 0) return -1;
    const long long ms = (now.tv_sec - process_start.tv_sec) * 1000LL + (now.tv_nsec - process_start.tv_nsec) / 1000000LL;
    if (ms < 0 || ms > 0x7FFFFFFFLL) return -1;
    return ms;
}

bool process_times(double& user, double& system) {
    rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) != 0) return false;
    user = double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6;
    system = double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
    return true;
}

int processor_count() {
    static const int count = [] {
        long online = sysconf(_SC_NPROCESSORS_ONLN);
        return online > 0 ? int(online) : 1;
    }();
    return count;
}

constexpr char kLead[] = " Total CPU time, wall-clock time used =";
constexpr char kMiddle[] = " (sec),";
constexpr char kTail[] = " (sec)";
constexpr int kFixedWidth = 11;
}  // namespace

double process_cpu_seconds() {
    rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) == 0) {
        // Both counts in whole microseconds, summed exactly before the one division.
        const long long micro = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL +
                                usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
        return double(micro) / 1e6;
    }
    return double(elapsed_milliseconds()) / 1000.0;
}

float elapsed_seconds_for(int processors, std::array<float, 2>& parts) {
    if (processors > 1) {
        parts[0] = float(elapsed_milliseconds()) / 1000.0f;
        parts[1] = 0.0f;
        return parts[0] + parts[1];
    }
    double user, system;
    if (!process_times(user, system)) return -1.0f;
    parts[0] = float(user);
    parts[1] = float(system);
    return parts[0] + parts[1];
}

float elapsed_seconds(std::array<float, 2>& parts) { return elapsed_seconds_for(processor_count(), parts); }

RunClocks start_clocks() {
    RunClocks clocks;
    clocks.cpu_start = process_cpu_seconds();
    std::array<float, 2> parts{};
    elapsed_seconds(parts);  // finds the processor count once; the value is not used
    return clocks;
}

void format_fixed_field(double value, char* out) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
    const int length = result.ec == std::errc() ? int(result.ptr - text) : kFixedWidth + 1;
    if (length > kFixedWidth) {
        std::memset(out, '*', kFixedWidth);
        return;
    }
    right_justify_field(text, length, kFixedWidth, out);
}

std::array<char, 74> timing_line(double cpu_seconds, float wall_seconds) {
    std::array<char, 74> line;
    char* at = line.data();
    at = std::copy(kLead, kLead + sizeof kLead - 1, at);
    format_fixed_field(cpu_seconds, at);
    at = std::copy(kMiddle, kMiddle + sizeof kMiddle - 1, at + kFixedWidth);
    format_fixed_field(double(wall_seconds), at);
    std::copy(kTail, kTail + sizeof kTail - 1, at + kFixedWidth);
    return line;
}

void report_run_time(const RunClocks& clocks, RecordOutput& console, RecordOutput& report) {
    const double cpu_end = process_cpu_seconds();
    std::array<float, 2> parts{};
    const float wall = elapsed_seconds(parts);
    const double cpu_used = cpu_end - clocks.cpu_start;
    for (RecordOutput* out : {&console, &report}) {
        const auto line = timing_line(cpu_used, wall);
        out->write_record(std::string_view(line.data(), line.size()));
    }
}

}  // namespace bem2d
