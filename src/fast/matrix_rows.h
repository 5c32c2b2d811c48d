// Rows of the collocation matrix: one collocation point against a range of elements, the
// transpose direction of matrix_column_rows, for the cross approximation of a block. The
// entries are those of the matrix (core/element_terms.h) from the same element integrals, at
// the lane width of the dense passes.
#pragma once

#include <cstdint>

#include "bem/assembly_dispatch.h"
#include "core/bem_problem.h"

namespace bem2d {

// Entries (i, col_begin..col_end−1) of the matrix into out[0..col_end − col_begin), 0-based.
inline void matrix_row_columns(const BemProblem& p, std::int32_t i, std::int32_t col_begin, std::int32_t col_end,
                               double* out) {
    assembly_kernels().matrix_row_columns(p, i, col_begin, col_end, out);
}

}  // namespace bem2d
