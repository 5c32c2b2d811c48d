// The entries of the collocation system from one element's integrals, by what the element's
// condition makes of it (core/element_terms.h): its column of the matrix and its prescribed part
// of the right-hand side, for the dense passes, the distributed fill and the compressed blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bem/element_influence.h"
#include "core/bem_problem.h"
#include "core/element_terms.h"

namespace bem2d::BEM2D_LANES_NAMESPACE {

// Collocation points, one per lane: the stored points and the exact offsets of their elements'
// true midpoints beyond them (element_influence.h, view_element).
template <class V>
struct CollocationLanes {
    V x, y, ox, oy;
};

// Collocation points first..first + V::width − 1 (0-based) of the problem.
template <class V>
inline CollocationLanes<V> load_collocation_points(const BemProblem& p, std::int32_t first) {
    CollocationLanes<V> c;
    V::load_xy(p.colloc_xy.data() + 2 * std::size_t(first), c.x, c.y);
    V::load_xy(p.colloc_offset_xy.data() + 2 * std::size_t(first), c.ox, c.oy);
    return c;
}

// The entry of the element's column from the integrals it takes: g where g_weight ≠ 0, f where
// h_weight ≠ 0 (the other is not read); `own` marks the lanes of its own collocation point, where
// H is the free term ½ in place of F.
template <class V>
inline V column_entry(const ElementTerms& t, V g, V f, typename V::Mask own) {
    const V zero = V::broadcast(0.0), half = V::broadcast(0.5);
    if (!t.has_values) return zero;
    // 0 + H and 0 − G, as the update of a cleared entry gives them (+0 where the integral is ±0).
    if (t.g_weight == 0.0) return zero + V::broadcast(t.h_weight) * select(own, half, f);
    if (t.h_weight == 0.0) return zero - V::broadcast(t.g_weight) * g;
    return V::broadcast(t.h_weight) * select(own, half, f) - V::broadcast(t.g_weight) * g;
}

// Entries (point, element) of the element's column at the collocation points c, one per lane;
// `own` marks the lanes whose point is the element's own collocation point, where H is the free
// term ½ in place of F. Only the integrals the column needs are formed: F alone takes no
// logarithms.
template <class V>
inline V system_entry(const ElementTerms& t, const CollocationLanes<V>& c, const ElementEnds& e, typename V::Mask own) {
    if (!t.has_values) return V::broadcast(0.0);
    if (t.g_weight == 0.0) return column_entry(t, V{}, element_influence_f(c.x, c.y, c.ox, c.oy, e), own);
    const Influence<V> gf = element_influence(c.x, c.y, c.ox, c.oy, e);
    return column_entry(t, gf.g, gf.f, own);
}

// r plus what the element's prescribed values bring to the right-hand side at the collocation
// points c: −H·ū where the potential is given, +q̄·G where the flux is.
template <class V>
inline V add_given_terms(const ElementTerms& t, const CollocationLanes<V>& c, const ElementEnds& e,
                         typename V::Mask own, V r) {
    if (t.u_given)
        r = r - select(own, V::broadcast(0.5), element_influence_f(c.x, c.y, c.ox, c.oy, e)) * V::broadcast(t.u_given_value);
    if (t.q_given) r = r + V::broadcast(t.q_given_value) * element_influence(c.x, c.y, c.ox, c.oy, e).g;
    return r;
}

}  // namespace bem2d::BEM2D_LANES_NAMESPACE
