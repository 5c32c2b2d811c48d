// The fast solve of the collocation system: GMRES on the system's products, preconditioned by
// the compressed inverse on the cluster tree; never an N × N array.
#pragma once

#include <cstdint>
#include <functional>

#include "core/bem_problem.h"
#include "fast/boundary_system.h"
#include "fast/condition_estimate.h"
#include "fast/gmres.h"

namespace bem2d {

struct FastSolveSettings {
    // The relative accuracy asked of the boundary values: GMRES stops once its estimate of
    // max|error| / max|x| is below it (see GmresSettings). 0: the default, which the run raises
    // to what the mesh can reach (fast_tolerance.h).
    double tolerance = 0;
    // Of the compressed inverse; 0: by the boundary (fast_tolerance.h).
    double preconditioner_tolerance = 0;
    std::int32_t leaf_size = 32;
    int max_iterations = 400;
    // Also estimate the condition of the system after the solve (condition_estimate.h): a few
    // more products, for the warning that the answer cannot be trusted.
    bool estimate_condition = false;
    // Keep the near field's entries for every product where the memory holds them
    // (BoundarySystem::keep_products_entries): the same results, in less time.
    bool keep_products_entries = true;
};

// What happened, for the status lines, the warnings and the benchmarks.
struct FastSolveReport {
    // 0: the tolerance was reached; 1: it was not (iteration limit or no more progress);
    // 2: a factor of the compressed inverse had an exactly zero pivot.
    int status = 0;
    // The tolerance the answer was asked for, and the least one the products allow on this mesh
    // (fast_tolerance.h); set by the run's phase, solve_boundary_system_fast.
    double tolerance = 0, reachable = 0;
    double preconditioner_tolerance = 0;  // the compressed inverse's, as used
    bool beyond_reach = false;  // tolerance < reachable: status 1 whatever GMRES reached
    bool magnified = false;     // the products' error measured beyond its share: status 1 too
    GmresResult gmres;
    double seconds_tree = 0, seconds_compression = 0, seconds_factorisation = 0, seconds_iterations = 0;
    int products = 0;  // products with the system matrix, the final residual's included
    double seconds_products = 0;
    double seconds_preconditioner = 0;  // its applications in the iterations and the condition estimate
    std::size_t kept_entries_bytes = 0;  // the products' entries kept, 0: none
    double seconds_keeping = 0;
    std::int64_t preconditioner_bytes = 0;  // held by the compressed inverse
    std::int32_t largest_rank = 0;
    double smallest_pivot = 0, largest_pivot = 0;
    ConditionEstimate condition;  // zero unless asked for
    // The round-off of the products and right-hand side as it reaches x, max|e| / max|x|, where it
    // was measured (fast_solve.cpp: only where the preconditioner leaves a slow direction); else 0.
    double products_error = 0;
    double seconds_probe = 0;
};

// The same system made again from the boundary translated (the same exact solution, another
// rounding of every entry and sum), for fast_solve's measure of the round-off; an empty
// function: none is made.
using PerturbedSystem = std::function<BoundarySystem()>;

// Solves the system into x (element order, n_elements values, and the potential at infinity last
// under a border).
FastSolveReport fast_solve(const BemProblem& problem, const BoundarySystem& system, const FastSolveSettings& settings,
                           double* x, const PerturbedSystem& perturbed = {});

}  // namespace bem2d
