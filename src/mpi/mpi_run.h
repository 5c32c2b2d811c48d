// One run of the program on every process of an MPI job, from the deck in process 0's working
// directory to the timing line.
#pragma once

namespace bem2d {

// Returns the exit status of a complete run (0); a failure ends every process before that.
// Call between MPI_Init and MPI_Finalize, on every process.
int run_bem2d_mpi();

}  // namespace bem2d
