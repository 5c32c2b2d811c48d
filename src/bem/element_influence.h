// The closed-form integrals (G, F) of one straight constant element seen from a point:
// G of the fundamental solution ln(1/r)/2π, F of its derivative along the element's normal,
// and their gradients with respect to the point.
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

// A different element in each lane, for one point against many elements (a row of the matrix).
template <class V>
struct ElementLanes {
    V x1, y1, x2, y2, nx, ny, length;
};

// An element's value in every lane: the same for all lanes from ElementEnds, lane by lane from
// ElementLanes. The integrals below take either.
template <class V>
inline V in_lanes(double value) {
    return V::broadcast(value);
}
template <class V>
inline V in_lanes(V value) {
    return value;
}

template <class V>
struct Influence {
    V g, f;
};

// The integrals and their gradients with respect to the point P: ∇G = (g_x, g_y), ∇F = (f_x, f_y).
template <class V>
struct InfluenceGradient {
    V g, f, g_x, g_y, f_x, f_y;
};

// The element as seen from the point: the differences from the point to both nodes, the signed
// distance d of the point from the element's line and the tangential coordinates s1, s2 of the
// nodes, and the angle Δθ under which the point sees the element. Shared by the full and the
// F-only evaluation, so that F is bit for bit the same in both.
template <class V>
struct ElementView {
    V dx1, dy1, dx2, dy2, d, a, s1, s2, dtheta;
};

// (xp, yp) is where the element is seen from; (ox, oy) is how far the true point lies beyond it.
// A collocation point is stored as the rounded midpoint (x1 + x2)·0.5 of its element, up to
// half a unit in the last place off the element; its exact offset (colloc_offset_xy) moves it
// back. The differences from nearby nodes are exact, so the correction leaves the point, for its
// own element and its neighbours, exactly at the midpoint. For a field point the offset is zero.
template <class V, class E>
inline ElementView<V> view_element(V xp, V yp, V ox, V oy, const E& e) {
    ElementView<V> w;
    const V nx = in_lanes<V>(e.nx), ny = in_lanes<V>(e.ny);
    w.dx1 = (in_lanes<V>(e.x1) - xp) - ox;
    w.dy1 = (in_lanes<V>(e.y1) - yp) - oy;
    w.dx2 = (in_lanes<V>(e.x2) - xp) - ox;
    w.dy2 = (in_lanes<V>(e.y2) - yp) - oy;
    w.d = nx * w.dx1 + ny * w.dy1;
    w.a = abs(w.d);
    w.s1 = nx * w.dy1 - ny * w.dx1;
    w.s2 = nx * w.dy2 - ny * w.dx2;
    // Δθ = θ2 − θ1 as one angle: tan Δθ = a·L / (a² + s1·s2), both arguments non-negative far
    // away and accurate to their last bits, where the difference of two nearly equal angles
    // would keep only the digits of their difference. The first argument is never negative, so
    // Δθ lies in [0, π]: π on the element (s1 < 0 < s2, a = 0), 0 on its line outside it.
    const V length = in_lanes<V>(e.length);
    w.dtheta = atan2(w.a * length, w.a * w.a + w.s1 * w.s2);
    return w;
}

// F = −sign(d)·Δθ/2π with sign(0) = +1: only a strictly negative d flips the sign, so the
// negative zero that d takes on an element along the x axis counts as positive.
template <class V>
inline V influence_f(const ElementView<V>& w) {
    const V dtheta = w.dtheta;
    return select(less(w.d, V::broadcast(0.0)), dtheta, -dtheta) / V::broadcast(kTwoPi);
}

// The logarithms of G: ln(r2²/r1²) and the square of the distance to the farther node with its
// logarithm. The ratio comes from log1p of (r_far² − r_near²)/r_near², with the difference
// taken as L·(s1 + s2) = s2² − s1², which is the size of the element, not of the distances: far
// from the element the two logarithms are nearly equal, and their difference would keep only
// the last digits of each. Over the nearer node the argument is never negative, where log1p
// loses nothing.
template <class V>
struct NodeLogs {
    V r1_sq, r2_sq, ln_ratio, ln_far_sq, s_near;
};

template <class V, class E>
inline NodeLogs<V> node_logs(const ElementView<V>& w, const E& e) {
    NodeLogs<V> n;
    n.r1_sq = w.dx1 * w.dx1 + w.dy1 * w.dy1;
    n.r2_sq = w.dx2 * w.dx2 + w.dy2 * w.dy2;
    const auto second_nearer = less(n.r2_sq, n.r1_sq);
    const V growth = in_lanes<V>(e.length) * (w.s1 + w.s2);  // r2² − r1²
    const V near_sq = select(second_nearer, n.r2_sq, n.r1_sq);
    const V log_far_over_near = log1p(select(second_nearer, -growth, growth) / near_sq);
    n.ln_ratio = select(second_nearer, -log_far_over_near, log_far_over_near);
    n.ln_far_sq = log(select(second_nearer, n.r1_sq, n.r2_sq));
    n.s_near = select(second_nearer, w.s2, w.s1);
    return n;
}

// G = (s1·ln r1 + L − s2·ln r2 − a·Δθ)/2π, written with the farther node's logarithm and the
// ratio of the two: s1·ln r1 − s2·ln r2 = −L·ln r_far − ½·s_near·ln(r2²/r1²), since s2 − s1 = L.
// Every term is then of the size of G itself, at any distance. On a node s_near is 0 and the
// ratio infinite, so G is not a number there, as the textbook form makes it.
template <class V, class E>
inline V influence_g(const ElementView<V>& w, const NodeLogs<V>& n, const E& e) {
    const V length = in_lanes<V>(e.length), half = V::broadcast(0.5);
    const V numerator = length - (half * (length * n.ln_far_sq + n.s_near * n.ln_ratio) + w.a * w.dtheta);
    return numerator / V::broadcast(kTwoPi);
}

// (G, F) of element e seen from the points (xp, yp), one per lane, each beyond its stored place
// by (ox, oy) (see view_element); e is one element (ElementEnds) or one per lane (ElementLanes).
template <class V, class E>
inline Influence<V> element_influence(V xp, V yp, V ox, V oy, const E& e) {
    const ElementView<V> w = view_element(xp, yp, ox, oy, e);
    return {influence_g(w, node_logs(w, e), e), influence_f(w)};
}

// F alone, for the passes that use no G: no logarithms are taken.
template <class V, class E>
inline V element_influence_f(V xp, V yp, V ox, V oy, const E& e) {
    return influence_f(view_element(xp, yp, ox, oy, e));
}

// The same at points that lie where they are stored: field points.
template <class V>
inline Influence<V> element_influence(V xp, V yp, const ElementEnds& e) {
    const V zero = V::broadcast(0.0);
    return element_influence(xp, yp, zero, zero, e);
}
template <class V>
inline V element_influence_f(V xp, V yp, const ElementEnds& e) {
    const V zero = V::broadcast(0.0);
    return element_influence_f(xp, yp, zero, zero, e);
}

// (G, F) and their gradients at the field points (xp, yp), from the same view and logarithms.
// With t = (−ny, nx) the element's tangent, r² = s² + d² along it and ∂s/∂P = −t, ∂d/∂P = −n:
//   ∇G = (1/2π)·∫ (X − P)/r² ds = ln(r2²/r1²)/4π · t − F·n,
//   ∇F = L/(2π·r1²·r2²) · (−d·(s1 + s2) · t + (s1·s2 − d²) · n),
// the second from ∇(atan(s2/d) − atan(s1/d)) with 1/r2² − 1/r1² = −L·(s1 + s2)/(r1²·r2²) and
// s2/r2² − s1/r1² = L·(d² − s1·s2)/(r1²·r2²): products of the element's length, which keep
// their digits far from it. On a node both are infinite or not a number, as G is.
template <class V>
inline InfluenceGradient<V> element_influence_gradient(V xp, V yp, const ElementEnds& e) {
    const V zero = V::broadcast(0.0);
    const ElementView<V> w = view_element(xp, yp, zero, zero, e);
    const NodeLogs<V> n = node_logs(w, e);
    InfluenceGradient<V> r;
    r.g = influence_g(w, n, e);
    r.f = influence_f(w);
    const V nx = V::broadcast(e.nx), ny = V::broadcast(e.ny);
    const V along = n.ln_ratio * V::broadcast(0.5 / kTwoPi);
    r.g_x = -(along * ny) - r.f * nx;
    r.g_y = along * nx - r.f * ny;
    const V scale = V::broadcast(e.length / kTwoPi) / (n.r1_sq * n.r2_sq);
    const V tangential = -(w.d * (w.s1 + w.s2)), normal = w.s1 * w.s2 - w.d * w.d;
    r.f_x = scale * (normal * nx - tangential * ny);
    r.f_y = scale * (tangential * nx + normal * ny);
    return r;
}

}  // namespace bem2d::BEM2D_LANES_NAMESPACE
