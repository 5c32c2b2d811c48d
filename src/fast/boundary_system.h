// The collocation system of the boundary without its dense matrix: the product with the
// matrix and the right-hand side, both in element order.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "core/bem_problem.h"
#include "fast/gmres.h"

namespace bem2d {

struct BoundarySystem {
    LinearOperator product;   // y ← A·x, A the collocation matrix of the dense path
    std::vector<double> rhs;  // the right-hand side of the dense path
    // Under --exterior the net-flux row of the border (fast/bordered_system.h), N values, with
    // product and rhs of order N + 1; empty otherwise.
    std::vector<double> border_row;
    // Keeps what every product recomputes (the near field's entries), where the memory left
    // holds it with `reserve` bytes more still to come; returns the bytes kept, 0 when it does
    // not fit and the products go on as before, with the same results. Empty: nothing to keep.
    std::function<std::size_t(std::size_t reserve)> keep_products_entries;
};

// The system with every entry recomputed from the element kernels in each product: N² kernel
// calls a product, N values of memory. The reference for the fast products, and their stand-in.
// The problem must outlive the system.
BoundarySystem direct_boundary_system(BemProblem& problem);

// The system by the fast multipole boundary sums at the collocation points (fmm/boundary_sums.h),
// with their relative tolerance: the right-hand side once, each product in time proportional to
// N. The near field and the diagonal are the matrix's own entries; the far field is within the
// tolerance of the dense product. The problem must outlive the system.
BoundarySystem multipole_boundary_system(const BemProblem& problem, double tolerance);

}  // namespace bem2d
