// This process's blocks of the distributed system, created once, exactly sized.
#include <algorithm>
#include <string>

#include "mpi/distributed_phases.h"

namespace bem2d {

// Sizes this process's share of the matrix, right-hand side and pivots from the block-cyclic
// layout, then creates them in that order. The first allocation that fails ends the work and
// returns its message, so later arrays are not created; an empty string means success. A negative
// n counts as 0, which still gives one matrix entry.
std::string allocate_distributed_system(DistributedSystem& s, std::int32_t n, const ProcessGrid& grid) {
    const std::int32_t count = std::max(n, 0);
    s.rows = {count, kDistributedBlockSize, grid.rows, grid.row};
    s.columns = {count, kDistributedBlockSize, grid.columns, grid.column};
    const std::int32_t local_rows = s.rows.local_count(), local_columns = s.columns.local_count();
    s.leading_dimension = std::max(local_rows, 1);
    // At least one entry each: ScaLAPACK takes the arrays' addresses even where a process holds
    // nothing of them.
    const std::size_t entries = std::size_t(s.leading_dimension) * std::size_t(std::max(local_columns, 1));
    if (!s.matrix.allocate(entries))
        return "cannot create its block of the system matrix, " + std::to_string(local_rows) + " x " +
               std::to_string(local_columns) + " values of 8 bytes (" + std::to_string(entries * 8) +
               " bytes): not enough memory";
    // Every process creates rhs, though only the first grid column fills it. ScaLAPACK requires
    // the pivot array to hold the local rows plus one block.
    if (!s.rhs.allocate(std::size_t(s.leading_dimension)) ||
        !s.pivots.allocate(std::size_t(local_rows) + std::size_t(kDistributedBlockSize)))
        return "cannot create its rows of the right-hand side (" +
               std::to_string(std::size_t(s.leading_dimension) * 12 + kDistributedBlockSize * 4) +
               " bytes): not enough memory";
    return "";
}

// Repeats the sizing above without allocating, so the two must change together. For 300 local rows
// and 200 local columns the matrix takes 8 × 300 × 200 = 480000 bytes and rhs 2400.
std::size_t distributed_system_bytes(std::int32_t n, const ProcessGrid& grid) {
    const std::int32_t count = std::max(n, 0);
    const BlockCyclic rows{count, kDistributedBlockSize, grid.rows, grid.row};
    const BlockCyclic columns{count, kDistributedBlockSize, grid.columns, grid.column};
    const std::size_t leading = std::size_t(std::max(rows.local_count(), 1));
    return 8 * leading * std::size_t(std::max(columns.local_count(), 1)) + 8 * leading +
           4 * (std::size_t(rows.local_count()) + std::size_t(kDistributedBlockSize));
}

}  // namespace bem2d
