// The stop handler of a distributed run and the collective points where failures meet.
#include "mpi/distributed_stop.h"

#include <mpi.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/run_failure.h"

namespace bem2d {
namespace {
RunStage current_stage = RunStage::root_alone;

void print_diagnostic(const std::string& message) {
    std::fprintf(stderr, "bem2d: %s\n", message.c_str());
    std::fflush(stderr);
}

[[noreturn]] void end_process() {
    MPI_Finalize();
    std::_Exit(kExitFailure);
}

int rank() {
    int r = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &r);
    return r;
}

[[noreturn]] void stop_distributed_run(const std::string& message) {
    switch (current_stage) {
        case RunStage::root_alone: {
            // Only process 0 works in this stage; the others wait in pass_root_stage.
            print_diagnostic(message);
            int failed = 1;
            MPI_Bcast(&failed, 1, MPI_INT, 0, MPI_COMM_WORLD);
            end_process();
        }
        case RunStage::allocating:
            finish_allocating(message);
            break;  // not reached: a failure ends every process there
        case RunStage::finishing:
            print_diagnostic(message);
            end_process();
        case RunStage::together:
            break;
    }
    // The others may be anywhere inside a collective step: only mpirun can reach them.
    print_diagnostic(message);
    MPI_Abort(MPI_COMM_WORLD, kExitFailure);
    std::_Exit(kExitFailure);
}

// Room for one diagnostic of a process in the exchange of allocation results.
constexpr int kFailureLength = 240;
}  // namespace

void stop_every_process_on_failure() { set_stop_run_handler(stop_distributed_run); }

void enter_stage(RunStage stage) { current_stage = stage; }

void pass_root_stage() {
    int failed = 0;
    MPI_Bcast(&failed, 1, MPI_INT, 0, MPI_COMM_WORLD);
    if (failed) end_process();
}

void finish_allocating(const std::string& failure) {
    int processes = 1;
    MPI_Comm_size(MPI_COMM_WORLD, &processes);
    std::vector<char> mine(kFailureLength, '\0');
    failure.copy(mine.data(), kFailureLength - 1);
    std::vector<char> all(std::size_t(processes) * kFailureLength);
    MPI_Allgather(mine.data(), kFailureLength, MPI_CHAR, all.data(), kFailureLength, MPI_CHAR, MPI_COMM_WORLD);
    for (int p = 0; p < processes; ++p) {
        const char* text = all.data() + std::size_t(p) * kFailureLength;
        if (*text == '\0') continue;
        enter_stage(RunStage::finishing);
        // Process 0 stops through stop_run, which keeps what its outputs already hold.
        if (rank() == 0)
            stop_run("process " + std::to_string(p) + " of " + std::to_string(processes) + ": " + text);
        end_process();
    }
    enter_stage(RunStage::together);
}

}  // namespace bem2d
