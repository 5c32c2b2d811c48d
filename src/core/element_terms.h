// What the kind code of an element makes of it: the one place where that rule is written.
//
// Every element carries a potential u and a flux q; its condition fixes one of them and leaves
// the other as the element's unknown x in the system:
//   kind 1.0, the potential prescribed:  u = ū,  q = x
//   kind 2.0, the flux prescribed:       u = x,  q = q̄
//   kind 3.0 under --robin, convection:  u = x,  q = h·(u∞ − x), with u∞ the prescribed value and
//                                        h the element's transfer coefficient (h = 0: insulated)
//   any other code:                      no boundary values; nothing of the element enters the
//                                        system or the interior, and its column is zero
// Each pass builds on the boundary integral equation at collocation point i,
//   Σ_j H_ij·u_j − Σ_j G_ij·q_j = 0   (H_ij = F_ij, and the free term ½ on the own element),
// so the column of x_j holds H·(u per unit of x) − G·(q per unit of x), the right-hand side the
// prescribed parts G·q̄ − H·ū, and the interior sums Σ_j G·q_j − F·u_j with the solved x.
#pragma once

#include <cstddef>

#include "core/bem_problem.h"

namespace bem2d {

// What an element brings to the system. A weight or a prescribed part that is absent is not
// taken at all (not multiplied by zero): the integral it would need is then never formed, and a
// value that is not a number stays out of the sums where it does not belong.
struct ElementTerms {
    bool has_values = false;  // false: the element contributes nothing anywhere
    // The right-hand side: − H·u_given where u is given, + q_given·G where q is given.
    bool u_given = false, q_given = false;
    double u_given_value = 0.0, q_given_value = 0.0;
    // The matrix column: h_weight·H − g_weight·G; a zero weight means that integral is not needed.
    double h_weight = 0.0, g_weight = 0.0;
};

// j is 0-based.
inline ElementTerms element_terms(const BemProblem& p, std::size_t j) {
    const double kind = p.bc[2 * j], value = p.bc[2 * j + 1];
    ElementTerms t;
    if (kind == kPotentialPrescribed) {
        t.has_values = true;
        t.u_given = true;
        t.u_given_value = value;
        t.g_weight = 1.0;  // the column is −G
    } else if (kind == kFluxPrescribed) {
        t.has_values = true;
        t.q_given = true;
        t.q_given_value = value;
        t.h_weight = 1.0;  // the column is H
    } else if (kind == kConvection && p.options.robin) {
        const double h = p.transfer[j];
        t.has_values = true;
        t.q_given = true;
        t.q_given_value = h * value;  // h·u∞ to the right-hand side
        t.h_weight = 1.0;
        t.g_weight = -h;  // the column is H + h·G; with h = 0 that of an insulated element
    }
    return t;
}

// The two boundary values of an element.
struct BoundaryPair {
    double u = 0.0, q = 0.0;
};

// (u, q) of element j once its unknown is solved: the prescribed value and the solved one.
inline BoundaryPair boundary_values(const BemProblem& p, std::size_t j, double solved) {
    const double kind = p.bc[2 * j], value = p.bc[2 * j + 1];
    if (kind == kPotentialPrescribed) return {value, solved};
    if (kind == kFluxPrescribed) return {solved, value};
    if (kind == kConvection && p.options.robin) return {solved, p.transfer[j] * (value - solved)};
    return {};
}

// The prescribed parts alone (the unknown taken as 0): the sources of the right-hand side.
inline BoundaryPair given_values(const ElementTerms& t) {
    return {t.u_given ? t.u_given_value : 0.0, t.q_given ? t.q_given_value : 0.0};
}

// The parts that the unknown x brings alone: the sources of a product with the matrix, whose
// column is h_weight·H − g_weight·G = −(G·q − H·u) with these (u, q).
inline BoundaryPair unknown_values(const ElementTerms& t, double x) {
    return {t.h_weight != 0.0 ? t.h_weight * x : 0.0, t.g_weight != 0.0 ? t.g_weight * x : 0.0};
}

}  // namespace bem2d
