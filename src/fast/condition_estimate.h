// The fast path's stand-in for the dense condition estimate: the matrix has no dense form here,
// so ‖A‖ is estimated by power steps through the system's products and ‖A⁻¹‖ by inverse
// iteration, each step a preconditioned GMRES solve. A boundary near its degenerate scale
// (logarithmic capacity near 1, potential prescribed), whose system is near singular, shows as
// one mode of A⁻¹ far above the rest; the compressed inverse alone cannot show it, since its
// own error at the preconditioner's tolerance is larger than that mode's singular value.
#pragma once

#include <cstdint>
#include <functional>

#include "fast/gmres.h"

namespace bem2d {

struct ConditionEstimate {
    double matrix_norm = 0;   // ‖A‖₂, from below
    double inverse_norm = 0;  // ‖A⁻¹‖₂, from below
    double condition = 0;     // their product
};

// w ← A⁻¹·v, to a few digits.
using SystemSolve = std::function<void(const double* v, double* w)>;

// steps power steps on each: steps products with A and steps solves.
ConditionEstimate estimate_condition(const LinearOperator& a, const SystemSolve& solve, int steps = 6);

// The warning's test. A healthy collocation system of constant elements has a condition of
// order N (the first-kind part grows as the number of elements, the second kind stays O(1)):
// measured 0.6·N for disks of radius 2 under potential all round and below 1·N for the
// examples. The ellipse of capacity 1 (semi-axes 1.5 and 0.5, potential all round) measured
// 12·N at N = 64, 48·N at 256 and 185·N at 1000 (dense 2-norm), and grows away from the rest
// under refinement. The line is drawn between.
inline constexpr double kConditionPerElementToWarn = 8.0;
inline bool condition_warrants_warning(const ConditionEstimate& e, std::int32_t n_elements) {
    return !(e.condition <= kConditionPerElementToWarn * double(n_elements > 1 ? n_elements : 1));
}

}  // namespace bem2d
