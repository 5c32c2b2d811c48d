// The run's two clocks and the timing line that reports them.
#pragma once

#include <array>

#include "core/record_output.h"

namespace bem2d {

// CPU time of the whole process so far, every thread, user plus system, in seconds.
double process_cpu_seconds();

// On a machine of several processors: seconds since the process started, in whole
// milliseconds (−0.001 when that cannot be read); parts = {that, 0}. On one processor: the
// process's user and system CPU seconds in parts, their sum returned (−1 when unreadable).
float elapsed_seconds(std::array<float, 2>& parts);
// The same rule for a given number of processors.
float elapsed_seconds_for(int processors, std::array<float, 2>& parts);

// Clock readings held by the driver for the whole run.
struct RunClocks {
    double cpu_start = 0;
};
RunClocks start_clocks();

// " Total CPU time, wall-clock time used =    ....  (sec),    ....  (sec)": 74 characters.
std::array<char, 74> timing_line(double cpu_seconds, float wall_seconds);
// The value in 11 columns with two decimals, or 11 asterisks when it does not fit.
void format_fixed_field(double value, char* out);

// Reads both clocks and writes the timing line to the console, then to the report file.
void report_run_time(const RunClocks& clocks, RecordOutput& console, RecordOutput& report);

}  // namespace bem2d
