// The closed-form integrals (G, F) of one straight constant element seen from a point:
// G of the fundamental solution ln(1/r)/2π, F of its derivative along the element's normal.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "bem/lanes.h"
#include "core/bem_problem.h"

namespace bem2d::BEM2D_LANES_NAMESPACE {

// The double nearest to 2π: every integral is divided by it.
inline constexpr double kTwoPi = 6.283185307179586;

// What a pass needs of element j: both nodes, the unit normal and the length. The length is
// worked out here from the node coordinates, once per element and pass, and never stored.
struct ElementEnds {
    double x1, y1, x2, y2, nx, ny, length;
};

// element is 0-based.
inline ElementEnds element_ends(const BemProblem& p, std::int32_t element) {
    // Pair indices run to 2N, past the 32-bit range for N above 2^30.
    const std::size_t j = std::size_t(element);
    const std::size_t k1 = std::size_t(p.element_nodes[2 * j] - 1), k2 = std::size_t(p.element_nodes[2 * j + 1] - 1);
    ElementEnds e;
    e.x1 = p.node_xy[2 * k1];
    e.y1 = p.node_xy[2 * k1 + 1];
    e.x2 = p.node_xy[2 * k2];
    e.y2 = p.node_xy[2 * k2 + 1];
    e.nx = p.normal_xy[2 * j];
    e.ny = p.normal_xy[2 * j + 1];
    e.length = std::sqrt((e.x2 - e.x1) * (e.x2 - e.x1) + (e.y2 - e.y1) * (e.y2 - e.y1));
    return e;
}

template <class V>
struct Influence {
    V g, f;
};

// The angle Δθ under which the point sees the element, and the signed distance d of the point
// from the element's line, shared by the full and the F-only evaluation so that F is bit for
// bit the same in both.
template <class V>
struct ElementView {
    V dx1, dy1, dx2, dy2, d, a, s1, s2, dtheta;
};

template <class V>
inline ElementView<V> view_element(V xp, V yp, const ElementEnds& e) {
    ElementView<V> w;
    const V nx = V::broadcast(e.nx), ny = V::broadcast(e.ny);
    w.dx1 = V::broadcast(e.x1) - xp;
    w.dy1 = V::broadcast(e.y1) - yp;
    w.dx2 = V::broadcast(e.x2) - xp;
    w.dy2 = V::broadcast(e.y2) - yp;
    w.d = nx * w.dx1 + ny * w.dy1;
    w.a = abs(w.d);
    w.s1 = nx * w.dy1 - ny * w.dx1;
    w.s2 = nx * w.dy2 - ny * w.dx2;
    // The tangential coordinate first, the absolute distance second: never the signed d.
    w.dtheta = atan2(w.s2, w.a) - atan2(w.s1, w.a);
    return w;
}

// F = −sign(d)·Δθ/2π with sign(0) = +1: only a strictly negative d flips the sign, so the
// negative zero that d takes on an element along the x axis counts as positive.
template <class V>
inline V influence_f(const ElementView<V>& w) {
    const V dtheta = w.dtheta;
    return select(less(w.d, V::broadcast(0.0)), dtheta, -dtheta) / V::broadcast(kTwoPi);
}

// (G, F) of element e seen from the points (xp, yp), one per lane.
template <class V>
inline Influence<V> element_influence(V xp, V yp, const ElementEnds& e) {
    const ElementView<V> w = view_element(xp, yp, e);
    const V r1 = sqrt(w.dx1 * w.dx1 + w.dy1 * w.dy1);
    const V r2 = sqrt(w.dx2 * w.dx2 + w.dy2 * w.dy2);
    // The length L, not s2 − s1, is the middle term: s2 − s1 carries the round-off of both.
    const V numerator = w.s1 * log(r1) + V::broadcast(e.length) - w.s2 * log(r2) - w.a * w.dtheta;
    return {numerator / V::broadcast(kTwoPi), influence_f(w)};
}

// F alone, for the passes that use no G: no logarithms or square roots are taken.
template <class V>
inline V element_influence_f(V xp, V yp, const ElementEnds& e) {
    return influence_f(view_element(xp, yp, e));
}

}  // namespace bem2d::BEM2D_LANES_NAMESPACE
