// The entries of the collocation system from one element's integrals, by what the element's
// condition makes of it (core/element_terms.h): its column of the matrix and its prescribed part
// of the right-hand side, for the dense passes, the distributed fill and the compressed blocks.
#pragma once

#include "bem/element_influence.h"
#include "core/element_terms.h"

namespace bem2d::BEM2D_LANES_NAMESPACE {

// Entries (point, element) of the element's column at the points (x, y), one per lane; `own`
// marks the lanes whose point is the element's own collocation point, where H is the free term ½
// in place of F. Only the integrals the column needs are formed: F alone takes no logarithms.
template <class V>
inline V system_entry(const ElementTerms& t, V x, V y, const ElementEnds& e, typename V::Mask own) {
    const V zero = V::broadcast(0.0), half = V::broadcast(0.5);
    if (!t.has_values) return zero;
    // 0 + H and 0 − G, as the update of a cleared entry gives them (+0 where the integral is ±0).
    if (t.g_weight == 0.0) return zero + V::broadcast(t.h_weight) * select(own, half, element_influence_f(x, y, e));
    if (t.h_weight == 0.0) return zero - V::broadcast(t.g_weight) * element_influence(x, y, e).g;
    const Influence<V> gf = element_influence(x, y, e);
    return V::broadcast(t.h_weight) * select(own, half, gf.f) - V::broadcast(t.g_weight) * gf.g;
}

// r plus what the element's prescribed values bring to the right-hand side at the points:
// −H·ū where the potential is given, +q̄·G where the flux is.
template <class V>
inline V add_given_terms(const ElementTerms& t, V x, V y, const ElementEnds& e, typename V::Mask own, V r) {
    if (t.u_given) r = r - select(own, V::broadcast(0.5), element_influence_f(x, y, e)) * V::broadcast(t.u_given_value);
    if (t.q_given) r = r + V::broadcast(t.q_given_value) * element_influence(x, y, e).g;
    return r;
}

}  // namespace bem2d::BEM2D_LANES_NAMESPACE
