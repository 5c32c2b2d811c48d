// The thread settings of a run, chosen before the parallel run time (libgomp) and OpenBLAS start:
// both read their environment once, in their own initialisers as they load, and keep what they
// read; the launcher (main.cpp) sets it and only then loads them.
// Beside them, what an address-space limit (ulimit -v) allows (core/address_space.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/address_space.h"

namespace bem2d {

// On a busy machine idle workers sleep at once instead of spinning through the serial phases
// (reading the deck, writing the results) and stalling on cores that other jobs hold.
inline constexpr char kWaitPolicy[] = "passive";
// On an idle one they spin this long first (GOMP_SPINCOUNT, about 10 µs here): the solve's many
// parallel steps then find their threads awake. Measured side by side (bench/wait-policy-bench,
// bench/results/*-wait-policy.md): on the idle machine a whole run of N = M = 2000 took 0.076 s
// against 0.106 s passive, and of 4000 0.285 s against 0.333 s; beside three busy loops the same
// spin took 0.140 s against 0.117 s and 0.466 s against 0.413 s, and spins of 1e5 and more three
// to five times the passive time. Hence the short spin only on a machine seen idle.
inline constexpr char kIdleSpinCount[] = "10000";

// What the machine is doing as the run starts (/proc/loadavg): the tasks running or waiting for a
// core besides this one, and the load average of the last minute.
struct MachineLoad {
    int runnable_others = 0;
    double load_average = 0.0;
};

// Idle enough for the short spin: no other task running or waiting for a core now, and a load
// average over the last minute below half the cores this run may use (a run's own earlier runs,
// back to back, raise it without holding a core now).
bool machine_is_idle(const MachineLoad& load, int cores);

// What the choice is made from: the variables as the user set them (absent when unset), the
// cores this process may run on, and the address-space limit with what is mapped already.
struct ThreadEnvironmentInputs {
    std::optional<std::string> wait_policy;       // OMP_WAIT_POLICY
    std::optional<std::string> spin_count;        // GOMP_SPINCOUNT
    std::optional<std::string> omp_threads;       // OMP_NUM_THREADS
    std::optional<std::string> openblas_threads;  // OPENBLAS_NUM_THREADS
    int cores = 1;
    std::optional<std::uint64_t> address_space_limit;  // bytes; absent when unlimited
    std::uint64_t address_space_in_use = 0;            // bytes mapped once the libraries are loaded
    std::optional<MachineLoad> load;                   // absent when it cannot be read: taken as busy
};

struct ThreadEnvironment {
    std::vector<std::pair<std::string, std::string>> settings;  // variables to set, in order
    std::vector<std::string> warnings;                          // for standard error
    std::string error;  // when not empty, the run cannot start: for standard error, then exit 1
};

// The settings for a run. The user's wait policy, spin count and thread counts win; else idle
// threads spin briefly on an idle machine and sleep at once on a busy one. Under an
// address-space limit the thread counts are capped at what the limit leaves room for, keeping
// half of the room beyond one thread for the deck's arrays.
ThreadEnvironment choose_thread_environment(const ThreadEnvironmentInputs& inputs);

// The threads that fit under a limit of `limit` bytes with `in_use` mapped: 0 when not even one
// thread and the solve's buffer fit.
int threads_within_address_space(std::uint64_t limit, std::uint64_t in_use, int cores);

// The inputs of this process: its variables, its cores and its limit, with `libraries_bytes`
// (what loading the libraries will map) counted as in use.
ThreadEnvironmentInputs thread_environment_inputs(std::uint64_t libraries_bytes);

// Reads the inputs of this process and sets its environment; warnings go to standard error, an
// error stops the process with status 1. The launcher (main.cpp) calls it before it loads the
// libraries. `libraries_bytes` is what loading them will map.
void set_thread_environment(std::uint64_t libraries_bytes);

}  // namespace bem2d
