// Threads per process for the passes: the cores of a machine are shared by its processes, never
// oversubscribed.
#include "mpi/process_threads.h"

#include <mpi.h>
#include <omp.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>


namespace bem2d {
namespace {
// The processes of the run on this machine.
int processes_on_this_machine() {
    MPI_Comm local;
    MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &local);
    int count = 1;
    MPI_Comm_size(local, &count);
    MPI_Comm_free(&local);
    return count;
}

// The cores this process is bound to (mpirun binds each process to one core when it starts
// at most two, else to the whole socket).
int cores_allowed() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}
}  // namespace

int set_process_threads() {
    const int sharing = processes_on_this_machine();  // on every process: it is collective
    int threads = omp_get_max_threads();
    if (!std::getenv("OMP_NUM_THREADS")) {
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        threads = std::min(cores_allowed(), std::max(1, int(online > 0 ? online : 1) / sharing));
    }
    omp_set_num_threads(threads);
    return threads;
}

}  // namespace bem2d
