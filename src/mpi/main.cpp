// bem2d-mpi: bem2d's run on every process of an MPI job, started as `mpirun -n P bem2d-mpi` in
// the folder holding "input.dat"; process 0 reads it and writes the solution beside it.
#include <mpi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mpi/mpi_run.h"
#include "mpi/scalapack.h"

namespace {
// The run takes no options: every process sees the same arguments and answers alike, process 0
// alone printing. Returns the exit status, or -1 for a run.
int answer_arguments(int argc, char** argv, bool root) {
    if (argc < 2) return -1;
    const bool alone = argc == 2;
    if (alone && std::strcmp(argv[1], "--help") == 0) {
        if (root)
            std::printf("usage: mpirun -n P bem2d-mpi\n"
                        "Solves the deck input.dat of process 0's working directory on P processes and\n"
                        "writes bem2d's outputs beside it. It takes no options.\n"
                        "  --help     show this help and exit\n"
                        "  --version  show the version and exit\n");
        return 0;
    }
    if (alone && std::strcmp(argv[1], "--version") == 0) {
        if (root) std::printf("bem2d-mpi %s\n", BEM2D_VERSION);
        return 0;
    }
    if (root)
        std::fprintf(stderr, "bem2d-mpi: unexpected argument '%s'\nusage: mpirun -n P bem2d-mpi [--help] [--version]\n",
                     argv[1]);
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    // A process waiting for a message gives its core away rather than spinning on it: on a
    // machine whose cores are shared, one descheduled process stalls every step of the solve,
    // and spinning neighbours keep it off the core (N = 4000 on 15 processes of a busy machine:
    // 3.6 s against 34-90 s). `--mca mpi_yield_when_idle 0` restores spinning.
    setenv("OMPI_MCA_mpi_yield_when_idle", "1", 0);
    int provided = 0;
    // Only the main thread of each process calls MPI; the OpenMP teams compute between calls.
    MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    const int answered = answer_arguments(argc, argv, rank == 0);
    if (answered >= 0) {
        MPI_Finalize();
        return answered;
    }
    const int status = bem2d::run_bem2d_mpi();
    MPI_Finalize();
    return status;
}
