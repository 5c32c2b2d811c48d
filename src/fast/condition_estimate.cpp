// Power steps for the two norms of the condition estimate.
#include "fast/condition_estimate.h"

#include <cmath>
#include <vector>

namespace bem2d {
namespace {

double norm(const std::vector<double>& v) {
    double s = 0;
    for (double e : v) s += e * e;
    return std::sqrt(s);
}

// A fixed start with every entry of one sign (it meets the near-null mode of a potential-only
// boundary, which is of one sign) and a deterministic ripple for the other modes.
std::vector<double> start_vector(std::size_t n) {
    std::vector<double> v(n);
    for (std::size_t k = 0; k < n; ++k) v[k] = 1.0 + 0.5 * std::sin(1.7 * double(k) + 0.3);
    return v;
}

// The growth of the last of steps applications of apply, each on the normalised previous result.
template <class Apply>
double power_growth(std::size_t n, int steps, Apply&& apply) {
    std::vector<double> v = start_vector(n), w(n);
    double growth = 0;
    for (int s = 0; s < steps; ++s) {
        const double size = norm(v);
        if (!(size > 0)) return growth;
        for (double& e : v) e /= size;
        apply(v, w);
        growth = norm(w);
        std::swap(v, w);
    }
    return growth;
}

}  // namespace

ConditionEstimate estimate_condition(const LinearOperator& a, const SystemSolve& solve, int steps) {
    ConditionEstimate e;
    const std::size_t n = std::size_t(a.n > 0 ? a.n : 0);
    if (n == 0) return e;
    // ‖A‖₂² as the largest eigenvalue of AᵀA is out of reach without Aᵀ; the growth under A
    // itself is a lower bound of ‖A‖₂ and close to it for these operators (identity plus
    // compact, or a smoothing first kind), which is all a warning needs.
    e.matrix_norm = power_growth(n, steps, [&](const std::vector<double>& v, std::vector<double>& w) { a.apply(v.data(), w.data()); });
    e.inverse_norm = power_growth(n, steps, [&](const std::vector<double>& v, std::vector<double>& w) {
        solve(v.data(), w.data());
    });
    e.condition = e.matrix_norm * e.inverse_norm;
    return e;
}

}  // namespace bem2d
