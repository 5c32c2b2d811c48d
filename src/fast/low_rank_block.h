// A block of the matrix between two clusters apart from each other, held as a product of two
// thin factors: block ≈ u·vᵀ.
#pragma once

#include <cstdint>
#include <vector>

#include "core/bem_problem.h"

namespace bem2d {

struct LowRankBlock {
    std::int32_t rows = 0, cols = 0, rank = 0;
    std::vector<double> u;  // rows × rank, column by column
    std::vector<double> v;  // cols × rank, column by column
};

// The same block as the compressed inverse keeps it: both factors rounded to float, which halves
// the largest part of its memory. Every product with them is computed in double, so that the
// inverse stays one fixed linear operator.
struct FloatLowRankBlock {
    std::int32_t rows = 0, cols = 0, rank = 0;
    std::vector<float> u;  // rows × rank, column by column
    std::vector<float> v;  // cols × rank, column by column
};

FloatLowRankBlock rounded_to_float(const LowRankBlock& block);

// The block of rows row_begin..row_end−1 and columns col_begin..col_end−1 of the matrix of the
// clustered boundary, by adaptive cross approximation with partial pivoting, recompressed by
// QR and SVD. tolerance is relative to the block's size: the singular values kept are those
// above tolerance times the largest, and the cross approximation stops when its last cross is
// below tolerance times the Frobenius norm of the approximation so far. Column j of the matrix is
// taken times column_scale[j] (positions in cluster order), as the compressed inverse scales it.
LowRankBlock compress_block(const BemProblem& clustered, std::int32_t row_begin, std::int32_t row_end,
                            std::int32_t col_begin, std::int32_t col_end, double tolerance,
                            const double* column_scale);

}  // namespace bem2d
