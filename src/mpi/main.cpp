// bem2d-mpi: bem2d's run on every process of an MPI job, started as `mpirun -n P bem2d-mpi` in
// the folder holding "input.dat"; process 0 reads it and writes the solution beside it.
#include <mpi.h>

#include <cstdlib>

#include "mpi/mpi_run.h"
#include "mpi/scalapack.h"

int main(int argc, char** argv) {
    // A process waiting for a message gives its core away rather than spinning on it: on a
    // machine whose cores are shared, one descheduled process stalls every step of the solve,
    // and spinning neighbours keep it off the core (N = 4000 on 15 processes of a busy machine:
    // 3.6 s against 34-90 s). `--mca mpi_yield_when_idle 0` restores spinning.
    setenv("OMPI_MCA_mpi_yield_when_idle", "1", 0);
    int provided = 0;
    // Only the main thread of each process calls MPI; the OpenMP teams compute between calls.
    MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
    const int status = bem2d::run_bem2d_mpi();
    MPI_Finalize();
    return status;
}
