// The border of the potential at infinity around the fast products and the compressed inverse.
#include "fast/bordered_system.h"

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "bem/exterior_border.h"

namespace bem2d {
namespace {
double dot(const std::vector<double>& a, const double* b) {
    double sum = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k) sum += a[k] * b[k];
    return sum;
}
}  // namespace

BoundarySystem with_exterior_border(const BemProblem& p, BoundarySystem system) {
    if (system_order(p) == p.n_elements) return system;
    const std::size_t n = element_count(p);
    system.border_row.resize(n);
    for (std::size_t j = 0; j < n; ++j) system.border_row[j] = net_flux_weight(p, j);
    system.rhs.push_back(net_flux_rhs(p));
    LinearOperator bordered;
    bordered.n = std::int32_t(n + 1);
    bordered.apply = [a = std::move(system.product), w = system.border_row](const double* x, double* y) {
        a.apply(x, y);  // A·x from the first N values
        const std::size_t last = w.size();
        for (std::size_t i = 0; i < last; ++i) y[i] -= x[last];
        y[last] = dot(w, x);
    };
    system.product = std::move(bordered);
    return system;
}

Preconditioner bordered_preconditioner(const Preconditioner& inverse, const BoundarySystem& system) {
    if (system.border_row.empty()) return inverse;
    const std::vector<double>& w = system.border_row;
    // z = M·c for the border column c = −1, and wᵀz, the Schur complement of the border.
    auto z = std::make_shared<std::vector<double>>(w.size(), -1.0);
    inverse(z->data());
    const double schur = dot(w, z->data());
    return [&inverse, &w, z, schur](double* v) {
        const std::size_t last = w.size();
        inverse(v);  // y = M·b
        // Without a usable complement (no element brings a flux: the system is singular anyway)
        // C is left as it is, and the preconditioner is M beside the identity.
        if (schur == 0.0 || !std::isfinite(schur)) return;
        const double c = (dot(w, v) - v[last]) / schur;
        for (std::size_t i = 0; i < last; ++i) v[i] -= c * (*z)[i];
        v[last] = c;
    };
}

}  // namespace bem2d
