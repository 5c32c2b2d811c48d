// The expansion operators of the fast boundary sums, one function each: P2M (element moments),
// M2M, M2L, L2L and L2P. The traversal that calls them is apart (apply_boundary_sums.cpp).
//
// The potential of the elements of a box, seen from far away, is the real part of
//   Φ(z) = −(1/2π) Σ_j [ q_j ∫ ln(z − w) ds + u_j n_j ∫ ds/(z − w) ],
// z = x + iy the target, w the point of element j, n_j its unit normal as a complex number.
// A multipole expansion about c holds Φ = a_0·ln(z − c) + Σ_{k≥1} ã_k·(s/(z − c))^k and a local
// expansion Φ = Σ_l b̃_l·((z − c)/s)^l, with s the box's scale (its half-diagonal): the scaled
// coefficients stay of modest size at every level, so no power of a box size under- or overflows.
// Expansions are arrays of `terms + 1` complex coefficients.
#pragma once

#include "fmm/source_element.h"

namespace bem2d::fmm {

struct Complex {
    double re, im;
};

inline Complex operator+(Complex a, Complex b) { return {a.re + b.re, a.im + b.im}; }
inline Complex operator-(Complex a, Complex b) { return {a.re - b.re, a.im - b.im}; }
inline Complex operator*(Complex a, Complex b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
inline Complex operator*(double a, Complex b) { return {a * b.re, a * b.im}; }
inline Complex divide(Complex a, Complex b) {
    const double d = b.re * b.re + b.im * b.im;
    return {(a.re * b.re + a.im * b.im) / d, (a.im * b.re - a.re * b.im) / d};
}

// The centre and scale of one expansion.
struct ExpansionFrame {
    double cx, cy, scale;
};

// The largest number of terms any tolerance asks for.
inline constexpr int kMaxTerms = 60;

// P2M: adds the elements elements[0..count−1], with potentials u and fluxes q (nullptr: zero),
// one after the other, to the multipole expansion about `frame`. An element's moments
// ∫ (w − c)^k ds are exact: (b − c)^{k+1} − (a − c)^{k+1} over (k + 1)τ, formed as
// L·Σ_i x^i y^{k−i}/(k + 1) with x, y the scaled end points, which has no cancellation.
void p2m(const SourceElement* elements, const double* u, const double* q, int count, const ExpansionFrame& frame,
         int terms, Complex* multipole);

// M2M: adds a child's multipole expansion to its parent's.
void m2m(const Complex* child, const ExpansionFrame& child_frame, const ExpansionFrame& parent_frame, int terms,
         Complex* parent);

// M2L: adds the local expansion about target_frame of a well separated source box's multipole.
void m2l(const Complex* multipole, const ExpansionFrame& source_frame, const ExpansionFrame& target_frame, int terms,
         Complex* local);

// L2L: adds a parent's local expansion, moved to the child's centre, to the child's.
void l2l(const Complex* parent, const ExpansionFrame& parent_frame, const ExpansionFrame& child_frame, int terms,
         Complex* child);

// L2P: the potentials Re Φ of a local expansion at the kL2PBlock points xy (pairs) into out, each
// at (x + ox, y + oy) for collocation points whose true midpoints lie (ox, oy) beyond them
// (offset_xy, pairs; element_influence.h), or where they are for offset_xy nullptr.
inline constexpr int kL2PBlock = 4;
void l2p(const Complex* local, const ExpansionFrame& frame, int terms, const double* xy, const double* offset_xy,
         double* out);

// L2P with the gradient: Re Φ, and ∂/∂x = Re Φ′, ∂/∂y = −Im Φ′ (Φ is analytic), from the
// derivative of the same series.
struct PotentialGradient {
    double value, d_dx, d_dy;
};
PotentialGradient l2p_gradient(const Complex* local, const ExpansionFrame& frame, int terms, double x, double y);

}  // namespace bem2d::fmm
