// The processes of a distributed run, their ScaLAPACK grid and the block-cyclic layout of the
// system over it.
#pragma once

#include <algorithm>
#include <cstdint>

namespace bem2d {

// The block size of the block-cyclic layout, in rows and in columns. Chosen by measurement of
// the whole distributed run (bench/results/*-mpi.md, "Block size"; docs/several-machines.md).
inline constexpr std::int32_t kDistributedBlockSize = 128;

// Every process of MPI_COMM_WORLD on a grid of rows × columns, numbered row by row, and where
// this process stands on it.
struct ProcessGrid {
    int context = -1;  // the BLACS context
    int processes = 1, rank = 0;
    int rows = 1, columns = 1;
    int row = 0, column = 0;
};

// Sets up the grid over all processes, as square as their number allows (rows ≤ columns, the
// shape that suits a factorisation moving along the columns). Collective.
ProcessGrid make_process_grid();

// One dimension of the block-cyclic layout: blocks of `block` consecutive indices (0-based)
// dealt to the processes of that dimension in turn, from process 0 on.
struct BlockCyclic {
    std::int32_t count = 0, block = kDistributedBlockSize;
    int processes = 1, process = 0;

    // How many of the indices this process holds.
    std::int32_t local_count() const;

    // The global index of this process's local index.
    std::int32_t global_index(std::int32_t local) const {
        return ((local / block) * processes + process) * block + local % block;
    }

    // Calls body(global_begin, global_end, local_begin) for each block this process holds, in
    // order; the block's indices are consecutive both globally and locally.
    template <class Body>
    void for_each_block(Body&& body) const {
        for (std::int64_t b = process; b * block < count; b += processes) {
            const std::int32_t begin = std::int32_t(b * block);
            const std::int32_t end = std::int32_t(std::min<std::int64_t>(begin + std::int64_t(block), count));
            body(begin, end, std::int32_t(b / processes) * block);
        }
    }
};

}  // namespace bem2d
