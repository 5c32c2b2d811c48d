// Choosing and setting the thread environment of a run before the libraries read it.
#include "driver/thread_environment.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>


namespace bem2d {
namespace {

// Picks the thread variables for a run from a snapshot of the process and writes them into its
// environment. Small readers collect the variables, the usable cores, the load and the mapped
// memory into one inputs struct. The choice is then a function of that struct alone, returning
// settings, warnings and possibly an error without touching the process. Only the last function
// acts on the result: it prints, exits or sets the variables, which must happen before the thread
// libraries load.
std::string mebibytes(std::uint64_t bytes) { return std::to_string(bytes / kMiB) + " MiB"; }

// The leading count of a thread-count variable ("6" or "6,2"); absent when it holds none.
std::optional<int> leading_count(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    int count = 0;
    const char* begin = value->data();
    // Parsing stops at the first character that is not a digit, so "6,2" gives 6. Leading blanks
    // are not skipped, so " 6" counts as absent, as do "", "0" and "-3".
    const auto [end, error] = std::from_chars(begin, begin + value->size(), count);
    if (error != std::errc() || end == begin || count < 1) return std::nullopt;
    return count;
}

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

int cores_available() {
    cpu_set_t set;
    // The affinity mask counts only the cores this process may use: pinned to 4 of 64, it gives 4.
    // If the call fails, the count of online cores stands in.
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return int(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}

// /proc/loadavg: "0.52 0.58 0.59 3/512 12345", the load averages, then the tasks runnable now
// (this one among them) over all tasks.
std::optional<MachineLoad> machine_load() {
    const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char text[128] = {};
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    MachineLoad load;
    int runnable = 0;
    // Suppressed fields (%*f) are not counted, so a full match returns 2. The zeroed buffer, read
    // one byte short, keeps the text terminated.
    if (got <= 0 || std::sscanf(text, "%lf %*f %*f %d/", &load.load_average, &runnable) != 2) return std::nullopt;
    load.runnable_others = std::max(0, runnable - 1);
    return load;
}

// The first field of /proc/self/statm: the pages mapped by the process.
std::uint64_t address_space_in_use() {
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[64] = {};
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    std::uint64_t pages = 0;
    // A failed read or parse leaves the count at 0, so the process is then taken to have nothing
    // mapped.
    if (got > 0) std::from_chars(text, text + got, pages);
    return pages * std::uint64_t(sysconf(_SC_PAGESIZE));
}

}  // namespace

int threads_within_address_space(std::uint64_t limit, std::uint64_t in_use, int cores) {
    // One thread's buffer at OpenBLAS's start and the first solve's.
    const std::uint64_t one_thread = in_use + 2 * kSolverBufferBytes + kRuntimeSlackBytes;
    // This test also keeps the unsigned subtraction below from wrapping around.
    if (limit < one_thread) return 0;
    // Room for five extra threads is halved and rounded down to two, giving three threads in all,
    // if there are that many cores.
    const std::uint64_t extra = (limit - one_thread) / 2 / kBytesPerExtraThread;
    return int(std::min<std::uint64_t>(std::uint64_t(std::max(cores, 1)), 1 + extra));
}

bool machine_is_idle(const MachineLoad& load, int cores) {
    // With 8 cores the load average must be below 4.0; exactly 4.0 counts as busy.
    return load.runnable_others == 0 && load.load_average < 0.5 * std::max(cores, 1);
}

ThreadEnvironment choose_thread_environment(const ThreadEnvironmentInputs& in) {
    ThreadEnvironment chosen;
    // Either variable set by the user leaves both alone, since the two together govern how idle
    // threads wait.
    if (!in.wait_policy && !in.spin_count) {
        if (in.load && machine_is_idle(*in.load, in.cores))
            chosen.settings.emplace_back("GOMP_SPINCOUNT", kIdleSpinCount);
        else
            chosen.settings.emplace_back("OMP_WAIT_POLICY", kWaitPolicy);
    }
    if (!in.address_space_limit) return chosen;

    const std::uint64_t limit = *in.address_space_limit;
    const int fit = threads_within_address_space(limit, in.address_space_in_use, in.cores);
    if (fit == 0) {
        chosen.error = "the address-space limit (ulimit -v) of " + mebibytes(limit) +
                       " is too small: a run needs at least " +
                       mebibytes(in.address_space_in_use + 2 * kSolverBufferBytes + kRuntimeSlackBytes) +
                       " before its deck's arrays";
        // Returns before any thread count is chosen, so an error never comes with warnings.
        return chosen;
    }
    const std::optional<int> omp_threads = leading_count(in.omp_threads);
    // An unset count is capped too, without a warning. With room for 4, "8,2" becomes plain "4",
    // while "3" stays as the user wrote it.
    if (!omp_threads || *omp_threads > fit) chosen.settings.emplace_back("OMP_NUM_THREADS", std::to_string(fit));
    if (omp_threads && *omp_threads > fit)
        chosen.warnings.push_back("OMP_NUM_THREADS=" + *in.omp_threads + " leaves no room under the address-space limit of " +
                                  mebibytes(limit) + "; using " + std::to_string(fit) + " threads");
    const std::optional<int> openblas_threads = leading_count(in.openblas_threads);
    if (openblas_threads && *openblas_threads > fit) {
        chosen.settings.emplace_back("OPENBLAS_NUM_THREADS", std::to_string(fit));
        chosen.warnings.push_back("OPENBLAS_NUM_THREADS=" + *in.openblas_threads +
                                  " leaves no room under the address-space limit of " + mebibytes(limit) + "; using " +
                                  std::to_string(fit) + " threads");
    }
    return chosen;
}

ThreadEnvironmentInputs thread_environment_inputs(std::uint64_t libraries_bytes) {
    ThreadEnvironmentInputs in;
    in.wait_policy = variable("OMP_WAIT_POLICY");
    in.spin_count = variable("GOMP_SPINCOUNT");
    in.omp_threads = variable("OMP_NUM_THREADS");
    in.openblas_threads = variable("OPENBLAS_NUM_THREADS");
    in.cores = cores_available();
    in.address_space_limit = address_space_limit();
    // Mapped memory matters only against a limit, so it is not read without one.
    if (in.address_space_limit) in.address_space_in_use = address_space_in_use() + libraries_bytes;
    in.load = machine_load();
    return in;
}

void set_thread_environment(std::uint64_t libraries_bytes) {
    const ThreadEnvironment chosen = choose_thread_environment(thread_environment_inputs(libraries_bytes));
    for (const std::string& warning : chosen.warnings) std::fprintf(stderr, "bem2d: warning: %s\n", warning.c_str());
    if (!chosen.error.empty()) {
        // Nothing is open yet, and the libraries have not started.
        std::fprintf(stderr, "bem2d: %s\n", chosen.error.c_str());
        std::_Exit(1);
    }
    // The final 1 overwrites existing values; without it a capped count would not replace the
    // user's larger one.
    for (const auto& [name, value] : chosen.settings) ::setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace bem2d
