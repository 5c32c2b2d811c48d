// Stopping a run of several processes: every process ends, with status 1, and the reason is
// printed once, by process 0, whichever process met it.
#pragma once

#include <string>

namespace bem2d {

// What the other processes are doing while a failure may happen, which decides how they learn
// of it.
enum class RunStage {
    root_alone,  // process 0 reads or writes alone; the others wait for its word
    allocating,  // every process creates its arrays, then all compare results
    together,    // all compute; a failure now aborts the whole job through mpirun
    finishing,   // the others already know and are ending by themselves
};

// Makes stop_run end the whole run according to the stage. Call once, after MPI_Init.
void stop_every_process_on_failure();
void enter_stage(RunStage stage);

// Called by every process at the end of a root_alone stage: process 0 gives its word that all
// went well; had it failed, the others end here, quietly, with status 1.
void pass_root_stage();

// Called by every process at the end of the allocating stage, with "" or what failed there.
// When any process failed, process 0 prints the failure of the first one, naming it, and every
// process ends with status 1.
void finish_allocating(const std::string& failure);

}  // namespace bem2d
