// The collocation system of the boundary without its dense matrix: the product with the
// matrix and the right-hand side, both in element order.
#pragma once

#include <vector>

#include "driver/bem_problem.h"
#include "fast/gmres.h"

namespace bem2d {

struct BoundarySystem {
    LinearOperator product;   // y ← A·x, A the collocation matrix of the dense path
    std::vector<double> rhs;  // the right-hand side of the dense path
};

// The system with every entry recomputed from the element kernels in each product: N² kernel
// calls a product, N values of memory. The reference for the fast products, and their stand-in.
// The problem must outlive the system.
BoundarySystem direct_boundary_system(BemProblem& problem);

}  // namespace bem2d
