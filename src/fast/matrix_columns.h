// Parts of the collocation matrix's columns for the compressed inverse, computed the same way
// wherever their buffer lies in memory.
#pragma once

#include <algorithm>
#include <cstdint>

#include "bem/assembly_dispatch.h"
#include "core/bem_problem.h"

namespace bem2d {

// Rows row_begin..row_end−1 of column j (0-based) into out. The column kernels take single points
// until their output is aligned to the vector width, so the lane form a point falls in would
// depend on out's heap address, and the last bits with it. Computed here into a tile that starts
// on a cache line and copied, the lanes depend on the row alone: the same bits in every run.
inline void matrix_column_rows_fixed_lanes(const BemProblem& p, std::int32_t j, std::int32_t row_begin,
                                           std::int32_t row_end, double* out) {
    constexpr std::int32_t kTileRows = 256;
    alignas(64) double tile[kTileRows];
    const AssemblyKernels& kernels = assembly_kernels();
    for (std::int32_t r0 = row_begin; r0 < row_end; r0 += kTileRows) {
        const std::int32_t r1 = std::min(row_end, r0 + kTileRows);
        kernels.matrix_column_rows(p, j, r0, r1, tile);
        std::copy(tile, tile + (r1 - r0), out + (r0 - row_begin));
    }
}

}  // namespace bem2d
