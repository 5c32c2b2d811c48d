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

// Within this |ln capacity| the copy is refined (a second copy of half as many elements): the
// capacity of a coarse copy lies below the boundary's by its error of discretisation, 6 % for a
// circle through 8 nodes.
inline constexpr double kNearLogCapacityToRefine = 0.2;

// Above this share of ln capacity, the part of it that the deck's elements get wrong says the
// nearness to 1 spoils the fluxes however the system looks: on coarse boundaries the errors of
// discretisation that the near null space lets through are large while N·rcond is not yet small
// (the eccentric capacitor of outer radius 1 at N = 84: share 0.98, N·rcond 0.18, net flux 22 %
// off). The ellipses of capacity 1.02 and 1.05 at N = 512, solved as well as any, measured 0.0018
// and 0.0007 (bench/results/*-check-figures.md).
inline constexpr double kDegenerateDiscretisationShare = 0.01;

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
    // Where |log_capacity| < kNearLogCapacityToRefine, ln c(M) = ln c + k/M² fitted to the copy
    // and to one of half as many elements (half_elements): ln c, the refined log capacity, and
    // |k/N²| / |ln c(N)|, the share of the deck's own ln capacity that is error of
    // discretisation. 0 where not fitted.
    double refined_log_capacity = 0.0;
    std::int32_t half_elements = 0;
    double discretisation_share = 0.0;

    // The copy's capacity or the refined one within kDegenerateLogCapacity of 1.
    bool capacity_near_one() const {
        auto near = [](double log_c) { return log_c < kDegenerateLogCapacity && log_c > -kDegenerateLogCapacity; };
        return potential_all_round && estimated && (near(log_capacity) || (half_elements > 0 && near(refined_log_capacity)));
    }
    // Capacity near 1 and a system that shows it, N·rcond below kDegenerateScaledCondition, or
    // elements too coarse for a capacity this near: a discretisation share above
    // kDegenerateDiscretisationShare.
    bool spoils(std::int32_t n_elements, double reciprocal_condition) const {
        return capacity_near_one() && (shows_in_condition(n_elements, reciprocal_condition) ||
                                       !(discretisation_share <= kDegenerateDiscretisationShare));
    }
    bool shows_in_condition(std::int32_t n_elements, double reciprocal_condition) const {
        return double(n_elements) * reciprocal_condition < kDegenerateScaledCondition;
    }
};

// ln of the logarithmic capacity of the closed loops, from a copy of each loop through every
// k-th of its nodes: the equilibrium density σ of total charge 1 has the constant potential
// ln(1/capacity)/2π on the boundary, so G·x = 1 gives capacity = exp(−2π / Σ_j x_j·L_j).
// The copy has about target_elements elements, every loop at least fewest_per_loop (or all it has).
double estimate_log_capacity(const BemProblem& problem, const BoundaryLoops& loops, std::int32_t* coarse_elements = nullptr,
                             std::int32_t target_elements = kCoarseElements, std::int32_t fewest_per_loop = 8);

// Estimated only when the potential is prescribed all round, the boundary is closed and the region
// bounded: the open region's system (--exterior) is never singular for it.
DegenerateScale check_degenerate_scale(const BemProblem& problem, const BoundaryLoops& loops);

void warn_about_degenerate_scale(const DegenerateScale& scale, std::int32_t n_elements, double reciprocal_condition,
                                 Warnings& warnings);

}  // namespace bem2d
