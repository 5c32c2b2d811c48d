// The fast solve of the collocation system: GMRES on the system's products, preconditioned by
// the compressed inverse on the cluster tree; never an N × N array.
#pragma once

#include <cstdint>

#include "core/bem_problem.h"
#include "fast/boundary_system.h"
#include "fast/condition_estimate.h"
#include "fast/gmres.h"

namespace bem2d {

struct FastSolveSettings {
    // The relative accuracy asked of the boundary values: GMRES stops once the preconditioned
    // residual, an estimate of max|error| / max|x|, is below it (see GmresSettings).
    double tolerance = 1e-10;
    // Of the compressed inverse: loose, since it only has to cluster the spectrum for GMRES.
    // Chosen by measurement (bench/fast_solve_bench.cpp, bench/results): at 1e-2 and 1e-3 the
    // iterations cost more than the tighter inverse saves, at 1e-6 its memory grows too fast
    // on many-holed plates. See docs/large-boundaries.md.
    double preconditioner_tolerance = 1e-4;
    std::int32_t leaf_size = 32;
    int max_iterations = 400;
    // Also estimate the condition of the system after the solve (condition_estimate.h): a few
    // more products, for the warning that the answer cannot be trusted.
    bool estimate_condition = false;
};

// What happened, for the status lines, the warnings and the benchmarks.
struct FastSolveReport {
    // 0: the tolerance was reached; 1: it was not (iteration limit or no more progress);
    // 2: a factor of the compressed inverse had an exactly zero pivot.
    int status = 0;
    GmresResult gmres;
    double seconds_tree = 0, seconds_compression = 0, seconds_factorisation = 0, seconds_iterations = 0;
    int products = 0;  // products with the system matrix, the final residual's included
    double seconds_products = 0;
    std::int64_t preconditioner_bytes = 0;  // held by the compressed inverse
    std::int32_t largest_rank = 0;
    double smallest_pivot = 0, largest_pivot = 0;
    ConditionEstimate condition;  // zero unless asked for
};

// Solves the system into x (element order, n_elements values, and the potential at infinity last
// under a border).
FastSolveReport fast_solve(const BemProblem& problem, const BoundarySystem& system, const FastSolveSettings& settings,
                           double* x);

}  // namespace bem2d
