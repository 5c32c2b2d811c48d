// The degenerate scale: on a boundary of logarithmic capacity 1 the single-layer operator has a
// null space, so with the potential prescribed on every element the system is singular or
// nearly so and the fluxes can be wrong by O(1) however fine the elements. The capacity is
// estimated from a coarsened copy of the boundary, a dense solve of about kCoarseElements.
#pragma once

#include <cstdint>

#include "checks/boundary_loops.h"
#include "core/warnings.h"
#include "core/bem_problem.h"

namespace bem2d {

// Few enough that the copy is assembled and factorised on the calling thread alone, in well under
// a millisecond (OpenBLAS's dgetrf stays on one thread below order 100), and enough that the
// estimate is good to about 1e-3 on the shapes measured.
inline constexpr std::int32_t kCoarseElements = 96;

// |ln capacity| below which the capacity counts as near 1: the coarsened copy's estimate is good
// to about 1e-3 on the shapes measured, and where the system is spoiled the capacity of the
// elements lies within about 1e-3 of 1 (docs/method-and-accuracy.md has the figures).
inline constexpr double kDegenerateLogCapacity = 0.05;

// Below this N·rcond (1-norm) a system whose capacity is near 1 counts as spoiled by it: N·rcond
// stays between 0.37 and 1.6 on every well-posed deck measured (the single-layer part of the
// matrix has eigenvalues falling as 1/k), and falls as 1/N, from 0.024 at N = 256, at the
// degenerate scale. The errors of the solved fluxes grow about as 1/(N·rcond).
inline constexpr double kDegenerateScaledCondition = 0.1;

struct DegenerateScale {
    bool potential_all_round = false;  // every element has kind code 1.0
    bool estimated = false;            // the boundary was closed, so its capacity could be had
    double log_capacity = 0.0;         // ln of the estimated logarithmic capacity
    std::int32_t coarse_elements = 0;  // elements of the coarsened copy

    bool capacity_near_one() const {
        return potential_all_round && estimated && log_capacity < kDegenerateLogCapacity &&
               log_capacity > -kDegenerateLogCapacity;
    }
    // Capacity near 1 and a system that shows it: N·rcond below kDegenerateScaledCondition.
    bool spoils(std::int32_t n_elements, double reciprocal_condition) const {
        return capacity_near_one() && double(n_elements) * reciprocal_condition < kDegenerateScaledCondition;
    }
};

// ln of the logarithmic capacity of the closed loops, from a copy of each loop through every
// k-th of its nodes: the equilibrium density σ of total charge 1 has the constant potential
// ln(1/capacity)/2π on the boundary, so G·x = 1 gives capacity = exp(−2π / Σ_j x_j·L_j).
double estimate_log_capacity(const BemProblem& problem, const BoundaryLoops& loops, std::int32_t* coarse_elements = nullptr);

// Estimated only when the potential is prescribed all round, the boundary is closed and the region
// bounded: the open region's system (--exterior) is never singular for it.
DegenerateScale check_degenerate_scale(const BemProblem& problem, const BoundaryLoops& loops);

void warn_about_degenerate_scale(const DegenerateScale& scale, double reciprocal_condition, Warnings& warnings);

}  // namespace bem2d
