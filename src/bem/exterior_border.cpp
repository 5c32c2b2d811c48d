// The row and column that the potential at infinity adds to the collocation system.
#include "bem/exterior_border.h"

#include "bem/element_influence.h"
#include "core/element_terms.h"

namespace bem2d {
namespace {
double element_length(const BemProblem& p, std::size_t j) {
    return BEM2D_LANES_NAMESPACE::element_ends(p, std::int32_t(j)).length;
}
}  // namespace

// Elements without values or with a zero g_weight get 0.0 before their length is worked out.
double net_flux_weight(const BemProblem& p, std::size_t j) {
    const ElementTerms t = element_terms(p, j);
    return t.has_values && t.g_weight != 0.0 ? t.g_weight * element_length(p, j) : 0.0;
}

// Starts from the requested net flux and moves each prescribed flux to the right-hand side: with
// net_flux 0 and a single given flux of 2 on a length of 3, the result is -6.
double net_flux_rhs(const BemProblem& p) {
    double rhs = p.options.net_flux;
    for (std::size_t j = 0; j < element_count(p); ++j) {
        const ElementTerms t = element_terms(p, j);
        if (t.q_given) rhs -= t.q_given_value * element_length(p, j);
    }
    return rhs;
}

void assemble_exterior_border(BemProblem& p) {
    if (system_order(p) == p.n_elements) return;
    const std::size_t n = element_count(p), order = n + 1;
    double* a = p.system_matrix.data();
    // Storage is by columns with stride order: for n = 2 the weights go to 2 and 5, the -1s to 6
    // and 7, the corner to 8.
    for (std::size_t j = 0; j < n; ++j) a[j * order + n] = net_flux_weight(p, j);
    for (std::size_t i = 0; i < n; ++i) a[n * order + i] = -1.0;
    a[n * order + n] = 0.0;
}

}  // namespace bem2d
