// The right-hand side and the matrix of a distributed run, each entry computed by the same
// kernels as in one process, where it is needed.
#include <mpi.h>

#include <algorithm>
#include <vector>

#include "bem/assembly_dispatch.h"
#include "bem/parallel_blocks.h"
#include "mpi/distributed_phases.h"

namespace bem2d {

// b(i) runs through every element for each row, as dear per row as a matrix column is per
// column: the rows are split over all processes (not left to the first grid column, which holds
// b) and exchanged, a few bytes per row.
void assemble_distributed_rhs(BemProblem& p, DistributedSystem& s, const ProcessGrid& grid) {
    const std::int32_t n = std::max(p.n_elements, 0);
    const AssemblyKernels& kernels = assembly_kernels();
    const auto [first, last] = static_block(n, grid.rank, grid.processes);
    for_static_blocks(last - first, n, [&](std::int32_t begin, std::int32_t end) {
        kernels.rhs_block(p, first + begin, first + end);
    });

    std::vector<int> counts(std::size_t(grid.processes)), offsets(std::size_t(grid.processes));
    for (int r = 0; r < grid.processes; ++r) {
        const auto [begin, end] = static_block(n, r, grid.processes);
        counts[std::size_t(r)] = end - begin;
        offsets[std::size_t(r)] = begin;
    }
    MPI_Allgatherv(MPI_IN_PLACE, 0, MPI_DOUBLE, p.rhs.data(), counts.data(), offsets.data(), MPI_DOUBLE,
                   MPI_COMM_WORLD);

    if (grid.column != 0) return;
    s.rows.for_each_block([&](std::int32_t begin, std::int32_t end, std::int32_t local) {
        std::copy(p.rhs.data() + begin, p.rhs.data() + end, s.rhs.data() + local);
    });
}

// Local columns are dealt to the threads in static blocks; a column's local rows come in
// blocks of consecutive global rows, each one call of the column kernel.
void assemble_distributed_matrix(const BemProblem& p, DistributedSystem& s) {
    const AssemblyKernels& kernels = assembly_kernels();
    for_static_blocks(s.columns.local_count(), s.rows.local_count(), [&](std::int32_t begin, std::int32_t end) {
        for (std::int32_t local_column = begin; local_column < end; ++local_column) {
            const std::int32_t j = s.columns.global_index(local_column);
            double* column = s.matrix.data() + std::size_t(local_column) * std::size_t(s.leading_dimension);
            s.rows.for_each_block([&](std::int32_t row_begin, std::int32_t row_end, std::int32_t local) {
                kernels.matrix_column_rows(p, j, row_begin, row_end, column + local);
            });
        }
    });
}

}  // namespace bem2d
