// How many threads each process of a distributed run computes with.
#pragma once

namespace bem2d {

// Sets the thread count of this process's passes and returns it: OMP_NUM_THREADS when it is
// set, else the processor cores this process may run on, shared evenly with the other
// processes of the run on the same machine. Collective. (The solve runs one thread per
// process: see solve_distributed_system.)
int set_process_threads();

}  // namespace bem2d
