// The entry of bem2d-mpi's run library, which its launcher (main.cpp) loads once the thread
// environment is set: bem2d's run sequence on every process of an MPI job, process 0 reading
// "input.dat" from its working directory and writing the solution beside it.
#include <mpi.h>

#include <cstdlib>

#include "driver/distributed_run_phases.h"
#include "driver/run_options.h"
#include "driver/run_sequence.h"
#include "mpi/distributed_stop.h"
#include "mpi/process_grid.h"
#include "mpi/process_threads.h"
#include "mpi/scalapack.h"

extern "C" [[gnu::visibility("default")]] int bem2d_mpi_main(int argc, char** argv) {
    // A process waiting for a message gives its core away rather than spinning on it: on a
    // machine whose cores are shared, one descheduled process stalls every step of the solve,
    // and spinning neighbours keep it off the core (N = 4000 on 15 processes of a busy machine:
    // 3.6 s against 34-90 s). `--mca mpi_yield_when_idle 0` restores spinning.
    setenv("OMPI_MCA_mpi_yield_when_idle", "1", 0);
    int provided = 0;
    // Only the main thread of each process calls MPI; the OpenMP teams compute between calls.
    MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
    bem2d::stop_every_process_on_failure();
    const bem2d::ProcessGrid grid = bem2d::make_process_grid();
    // The launcher has read the command line already: it is valid here.
    const bem2d::RunOptions options = bem2d::parse_run_options(argc, argv, bem2d::Program::bem2d_mpi, grid.rank == 0);
    bem2d::set_process_threads();
    bem2d::prepare_run_process(grid.rank == 0);
    bem2d::RunPhases phases = bem2d::distributed_run_phases(grid);
    const int status = bem2d::run_sequence(options, phases);
    Cblacs_gridexit(grid.context);
    MPI_Finalize();
    // Process 0 alone gives the status (every process knows it): mpirun ends the others when one
    // ends with another status than 0, and one still on its way out would be stopped by signal.
    return grid.rank == 0 ? status : 0;
}
