// Restarted GMRES with a left preconditioner, for the collocation system A·x = b.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace bem2d {

// y ← A·x for vectors of n values.
struct LinearOperator {
    std::int32_t n = 0;
    std::function<void(const double* x, double* y)> apply;
};
// x ← M·x in place: the approximate inverse.
using Preconditioner = std::function<void(double* x)>;

struct GmresSettings {
    // The run stops once the error estimate max|M·(b − A·x)| / (σ·max|x|) ≤ tolerance, with σ
    // the smallest singular value of M·A seen so far (below). M·(b − A·x) = M·A·(x* − x): with
    // M·A = I it would be the error itself, but the error GMRES leaves lies where M·A is furthest
    // from I, so M·r alone can understate it by the factor 1/σ (by 14 on a mixed disk of 2000
    // elements at the default preconditioner, by 150 at a preconditioner of 1e-2). The stop is on
    // the answer's relative error, not on the residual b − A·x, which can be far smaller.
    double tolerance = 0;  // asked by the caller (fast_tolerance.h has the run's)
    int restart = 20;           // Krylov vectors kept before a restart: 8·N bytes each
    int max_iterations = 400;   // products with A before giving up
};

struct GmresResult {
    int iterations = 0;           // products with A in the iterations
    double error_estimate = 0.0;  // max|M·(b − A·x)| / (σ·max|x|) at the end, from x itself
    // σ: the smallest singular value of the Arnoldi matrices of every cycle (each ≥ the smallest
    // of M·A, and close to it once the Krylov space has found the slow directions), at most 1.
    double smallest_singular_value = 1.0;
    double residual = 0.0;                 // ‖b − A·x‖₂ / ‖b‖₂ at the end
    bool converged = false;                // the tolerance was reached
    std::vector<double> history;           // ‖M·r‖₂ / ‖M·b‖₂ after each iteration, from the recurrence
};

// Solves for x (n values, overwritten; the start is x = 0). Stops at the tolerance, at the
// iteration limit, or when a whole restart cycle gains less than a factor of two (the
// arithmetic of the products cannot give more): then converged is false. A system with values
// that are not numbers is not iterated on: x is all NaN and converged false.
GmresResult solve_gmres(const LinearOperator& a, const Preconditioner& m, const double* b, double* x,
                        const GmresSettings& settings);

}  // namespace bem2d
