// The phases of a run on every process of an MPI job, for the run sequence.
#pragma once

#include "driver/run_phases.h"
#include "mpi/process_grid.h"

namespace bem2d {

// Call on every process, after MPI_Init and with the grid made; the grid must outlive the run.
RunPhases distributed_run_phases(const ProcessGrid& grid);

}  // namespace bem2d
