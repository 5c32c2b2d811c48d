// Rows of the collocation matrix: one collocation point against a range of elements, the
// transpose direction of matrix_column_rows, for the cross approximation of a block. The
// entries are those of the matrix (core/element_terms.h) from the same element integrals, in
// their scalar form.
#pragma once

#include <cstdint>

#include "bem/system_entries.h"
#include "core/bem_problem.h"
#include "core/element_terms.h"

namespace bem2d {

// Entries (i, col_begin..col_end−1) of the matrix into out[0..col_end − col_begin), 0-based.
inline void matrix_row_columns(const BemProblem& p, std::int32_t i, std::int32_t col_begin, std::int32_t col_end,
                               double* out) {
    namespace lanes = BEM2D_LANES_NAMESPACE;
    using L = lanes::Lanes1;
    const lanes::CollocationLanes<L> point = lanes::load_collocation_points<L>(p, i);
    for (std::int32_t j = col_begin; j < col_end; ++j) {
        const ElementTerms terms = element_terms(p, std::size_t(j));
        out[j - col_begin] =
            terms.has_values ? lanes::system_entry(terms, point, lanes::element_ends(p, j), L::Mask{i == j}).v : 0.0;
    }
}

}  // namespace bem2d
