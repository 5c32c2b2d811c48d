// Problems built in memory for the benchmarks: a regular polygon inscribed in a disk, with
// mixed boundary conditions taken from a harmonic potential, and field points inside it.
#pragma once

#include <cstdint>

#include "core/bem_problem.h"

extern "C" {
// LAPACK's dense solve, 32-bit integers, every argument by reference.
void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b,
            const int* ldb, int* info);
}

namespace bem2d::bench {

inline constexpr double kDiskRadius = 2.0;

enum class Conditions {
    // Potential prescribed on the upper half of the circle, flux on the lower half: half the
    // matrix columns take the full G (two logarithms), half only F.
    mixed,
    // Potential prescribed everywhere: every matrix column takes the full G, so every pair costs
    // two arctangents, two logarithms and two square roots.
    all_potential,
};

// n elements on the circle of radius 2, counter-clockwise, and m field points on a sunflower
// spiral within 0.8 of the radius. Geometry is discretised, the right-hand side and the matrix
// are assembled and solved, so solution holds the boundary unknowns and system_matrix the
// coefficients (not their factors).
BemProblem disk_problem(std::int32_t n, std::int32_t m, Conditions conditions);

// The same, built once per (n, m, conditions) and kept for the process.
BemProblem& cached_disk_problem(std::int32_t n, std::int32_t m, Conditions conditions);

}  // namespace bem2d::bench
