// The ScaLAPACK process grid of the run.
#include "mpi/process_grid.h"

#include <mpi.h>

#include "mpi/scalapack.h"

namespace bem2d {

ProcessGrid make_process_grid() {
    ProcessGrid grid;
    MPI_Comm_size(MPI_COMM_WORLD, &grid.processes);
    MPI_Comm_rank(MPI_COMM_WORLD, &grid.rank);
    // The largest divisor of P not above √P: 15 processes give 3 × 5, a prime number 1 × P.
    int rows = 1;
    for (int d = 1; d * d <= grid.processes; ++d)
        if (grid.processes % d == 0) rows = d;
    Cblacs_get(-1, 0, &grid.context);
    Cblacs_gridinit(&grid.context, "Row", rows, grid.processes / rows);
    Cblacs_gridinfo(grid.context, &grid.rows, &grid.columns, &grid.row, &grid.column);
    return grid;
}

std::int32_t BlockCyclic::local_count() const {
    const int first = 0;
    return numroc_(&count, &block, &process, &first, &processes);
}

}  // namespace bem2d
