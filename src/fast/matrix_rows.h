// Rows of the collocation matrix: one collocation point against a range of elements, the
// transpose direction of matrix_column_rows, for the cross approximation of a block. The
// entries are those of the matrix (−G for kind 1, F with the free term 0.5 on the diagonal for
// kind 2, zero otherwise) from the same element integrals, in their scalar form.
#pragma once

#include <cstdint>

#include "bem/element_influence.h"
#include "core/bem_problem.h"

namespace bem2d {

// Entries (i, col_begin..col_end−1) of the matrix into out[0..col_end − col_begin), 0-based.
inline void matrix_row_columns(const BemProblem& p, std::int32_t i, std::int32_t col_begin, std::int32_t col_end,
                               double* out) {
    using L = BEM2D_LANES_NAMESPACE::Lanes1;
    const L x = L::broadcast(p.colloc_xy[2 * std::size_t(i)]), y = L::broadcast(p.colloc_xy[2 * std::size_t(i) + 1]);
    for (std::int32_t j = col_begin; j < col_end; ++j) {
        const double kind = p.bc[2 * std::size_t(j)];
        double entry = 0.0;
        if (kind == kPotentialPrescribed) {
            entry = 0.0 - BEM2D_LANES_NAMESPACE::element_influence(x, y, BEM2D_LANES_NAMESPACE::element_ends(p, j)).g.v;
        } else if (kind == kFluxPrescribed) {
            entry = i == j ? 0.5
                           : 0.0 + BEM2D_LANES_NAMESPACE::element_influence_f(x, y, BEM2D_LANES_NAMESPACE::element_ends(p, j)).v;
        }
        out[j - col_begin] = entry;
    }
}

}  // namespace bem2d
