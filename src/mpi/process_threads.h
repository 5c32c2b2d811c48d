// How many threads each process of a distributed run computes with.
#pragma once

namespace bem2d {

// Sets the OpenMP and OpenBLAS thread count of this process and returns it: OMP_NUM_THREADS
// when it is set, else the processor cores this process may run on, shared evenly with the
// other processes of the run on the same machine. Collective.
int set_process_threads();

}  // namespace bem2d
