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

// Idle workers sleep at once instead of spinning through the serial phases (reading the deck,
// writing the results) and stalling on cores that other jobs hold.
inline constexpr char kWaitPolicy[] = "passive";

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
};

struct ThreadEnvironment {
    std::vector<std::pair<std::string, std::string>> settings;  // variables to set, in order
    std::vector<std::string> warnings;                          // for standard error
    std::string error;  // when not empty, the run cannot start: for standard error, then exit 1
};

// The settings for a run. The user's wait policy, spin count and thread counts win; under an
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
