// The matrix-free direct product: each thread owns a block of rows and recomputes their
// entries column by column, so every row sums its terms in column order for any thread count.
#include <algorithm>

#include "bem/assembly_dispatch.h"
#include "bem/boundary_phases.h"
#include "bem/parallel_blocks.h"
#include "fast/boundary_system.h"

namespace bem2d {
namespace {
// Rows per pass over the columns: their entries stay in the first-level cache.
constexpr std::int32_t kRowsPerPass = 256;
}  // namespace

BoundarySystem direct_boundary_system(BemProblem& problem) {
    BoundarySystem system;
    assemble_rhs(problem);
    system.rhs.assign(problem.rhs.data(), problem.rhs.data() + problem.rhs.size());
    const BemProblem* p = &problem;
    system.product.n = problem.n_elements > 0 ? problem.n_elements : 0;
    system.product.apply = [p](const double* x, double* y) {
        const AssemblyKernels& kernels = assembly_kernels();
        const std::int32_t n = p->n_elements;
        const std::int32_t passes = (n + kRowsPerPass - 1) / kRowsPerPass;
        auto rows = [&](std::int32_t first, std::int32_t last) {
            alignas(64) double column[kRowsPerPass];  // aligned: the lanes of a row fixed by its index
            for (std::int32_t pass = first; pass < last; ++pass) {
                const std::int32_t r0 = pass * kRowsPerPass, r1 = std::min(n, r0 + kRowsPerPass);
                std::fill(y + r0, y + r1, 0.0);
                for (std::int32_t j = 0; j < n; ++j) {
                    if (x[j] == 0.0) continue;
                    kernels.matrix_column_rows(*p, j, r0, r1, column);
                    for (std::int32_t i = r0; i < r1; ++i) y[i] += column[i - r0] * x[j];
                }
            }
        };
        if (passes > 1)
            for_static_blocks(passes, std::int64_t(kRowsPerPass) * n, rows);
        else
            rows(0, passes);  // one pass: the calling thread alone
    };
    return system;
}

}  // namespace bem2d
