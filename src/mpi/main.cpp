// bem2d-mpi: bem2d's run on every process of an MPI job, started as `mpirun -n P bem2d-mpi` in
// the folder holding "input.dat"; process 0 reads it and writes the solution beside it.
#include <mpi.h>

#include "mpi/mpi_run.h"
#include "mpi/scalapack.h"

int main(int argc, char** argv) {
    int provided = 0;
    // Only the main thread of each process calls MPI; the OpenMP teams compute between calls.
    MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
    const int status = bem2d::run_bem2d_mpi();
    MPI_Finalize();
    return status;
}
