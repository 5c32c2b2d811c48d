// The right-hand side and the matrix of a distributed run, each entry computed by the same
// kernels as in one process, where it is needed.
#include <mpi.h>

#include <algorithm>
#include <vector>

#include "bem/assembly_dispatch.h"
#include "bem/exterior_border.h"
#include "bem/parallel_blocks.h"
#include "mpi/distributed_phases.h"

namespace bem2d {

// b(i) runs through every element for each row, as dear per row as a matrix column is per
// column: the rows are split over all processes (not left to the first grid column, which holds
// b) and exchanged, a few bytes per row. The open region's net-flux row is every process's own.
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
    if (system_order(p) > n) p.rhs[std::size_t(n)] = net_flux_rhs(p);

    if (grid.column != 0) return;
    s.rows.for_each_block([&](std::int32_t begin, std::int32_t end, std::int32_t local) {
        std::copy(p.rhs.data() + begin, p.rhs.data() + end, s.rhs.data() + local);
    });
}

// Local columns are dealt to the threads in static blocks; a column's local rows come in
// blocks of consecutive global rows, each one call of the column kernel. The open region's
// border (bem/exterior_border.h) fills the last row and column, as in one process.
void assemble_distributed_matrix(const BemProblem& p, DistributedSystem& s) {
    const AssemblyKernels& kernels = assembly_kernels();
    const std::int32_t n = std::max(p.n_elements, 0);
    for_static_blocks(s.columns.local_count(), s.rows.local_count(), [&](std::int32_t begin, std::int32_t end) {
        for (std::int32_t local_column = begin; local_column < end; ++local_column) {
            const std::int32_t j = s.columns.global_index(local_column);
            double* column = s.matrix.data() + std::size_t(local_column) * std::size_t(s.leading_dimension);
            s.rows.for_each_block([&](std::int32_t row_begin, std::int32_t row_end, std::int32_t local) {
                const std::int32_t collocation_end = std::min(row_end, n);
                if (j < n && row_begin < collocation_end)
                    kernels.matrix_column_rows(p, j, row_begin, collocation_end, column + local);
                if (j == n)  // the potential at infinity: −1 in every collocation row
                    for (std::int32_t i = row_begin; i < collocation_end; ++i) column[local + (i - row_begin)] = -1.0;
                if (row_end > n)  // the equation of the net flux
                    column[local + (n - row_begin)] = j < n ? net_flux_weight(p, std::size_t(j)) : 0.0;
            });
        }
    });
}

}  // namespace bem2d
