// The near-field loop over (target, element) pairs, written once over a lane type V and compiled
// for each instruction set by near_field_sse2.cpp and near_field_avx2.cpp. It calls the same
// element_influence as the dense passes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "bem/element_influence.h"
#include "fmm/near_field.h"

namespace bem2d::BEM2D_LANES_NAMESPACE {

inline ElementEnds ends_of(const fmm::SourceElement& s) { return {s.x1, s.y1, s.x2, s.y2, s.nx, s.ny, s.length}; }

// The terms element j takes (fmm::NearFieldSources::takes).
inline std::uint8_t terms_taken(const fmm::NearFieldSources& s, std::int32_t j) {
    return s.takes ? s.takes[j] : std::uint8_t(kTakesH | (s.q ? kTakesG : 0));
}

// G and H of element e (tree position j) at the slots i..i + V::width − 1 of collocation points
// (kOffsets: with their midpoints' offsets) or field points; H is F but on the slot of the
// element's own collocation point, which takes the free term 0.5. G only with_g: its logarithms
// are most of the cost, and F alone takes none.
template <class V, bool kOffsets>
inline Influence<V> near_entries(const fmm::NearFieldTargets& t, std::int32_t i, const ElementEnds& e, std::int32_t j,
                                 bool own_here, bool with_g) {
    V x, y, ox = V::broadcast(0.0), oy = ox;
    V::load_xy(t.xy + 2 * std::size_t(i), x, y);
    if constexpr (kOffsets) V::load_xy(t.offset_xy + 2 * std::size_t(i), ox, oy);
    Influence<V> r;
    if (with_g)
        r = element_influence(x, y, ox, oy, e);
    else
        r.f = element_influence_f(x, y, ox, oy, e);
    if (own_here) r.f = select(V::index_equals(i - t.begin + t.own_first, j), V::broadcast(0.5), r.f);
    return r;
}

inline bool own_in_range(const fmm::NearFieldTargets& t, std::int32_t j) {
    return t.own_first >= 0 && j >= t.own_first && j < t.own_first + (t.end - t.begin);
}

// Whole vector steps over the slots (kTargetBlock is a multiple of every V::width), so that every
// pair is taken by the vector form; G·q added first and H·u subtracted, as in the interior pass.
// kOffsets: the targets are collocation points with their midpoints' offsets.
template <class V, bool kOffsets>
void add_near_field_terms(const fmm::NearFieldTargets& t, const fmm::NearFieldSources& s) {
    for (std::int32_t j = s.begin; j < s.end; ++j) {
        const std::uint8_t takes = terms_taken(s, j);
        if (takes == 0) continue;
        const ElementEnds e = ends_of(s.elements[j]);
        const V u = V::broadcast(s.u ? s.u[j] : 0.0);
        const V q = V::broadcast(s.q ? s.q[j] : 0.0);
        const bool own_here = own_in_range(t, j), with_g = takes & kTakesG, with_h = takes & kTakesH;
        for (std::int32_t i = t.begin; i < t.end; i += V::width) {
            const Influence<V> r = near_entries<V, kOffsets>(t, i, e, j, own_here, with_g);
            V sum = V::load(t.sums + i);
            if (with_g) sum = sum + r.g * q;
            if (with_h) sum = sum - r.f * u;
            sum.store(t.sums + i);
        }
    }
}

// The same with the gradients, at field points, every element taking both terms.
template <class V>
void add_near_field_gradient_terms(const fmm::NearFieldTargets& t, const fmm::NearFieldSources& s) {
    for (std::int32_t j = s.begin; j < s.end; ++j) {
        const ElementEnds e = ends_of(s.elements[j]);
        const V u = V::broadcast(s.u ? s.u[j] : 0.0);
        const V q = V::broadcast(s.q ? s.q[j] : 0.0);
        for (std::int32_t i = t.begin; i < t.end; i += V::width) {
            V x, y;
            V::load_xy(t.xy + 2 * std::size_t(i), x, y);
            const InfluenceGradient<V> r = element_influence_gradient(x, y, e);
            ((V::load(t.sums + i) + r.g * q) - r.f * u).store(t.sums + i);
            ((V::load(t.grad_x + i) + r.g_x * q) - r.f_x * u).store(t.grad_x + i);
            ((V::load(t.grad_y + i) + r.g_y * q) - r.f_y * u).store(t.grad_y + i);
        }
    }
}

// The entries add_near_field_terms forms at the first `kept` slots (the leaf's targets, not the
// copies that fill its last block), element after element: G where the element takes G, then H
// where it takes H (fmm::NearFieldKernels::write_near_field_entries).
template <class V, bool kOffsets>
double* write_near_field_terms(const fmm::NearFieldTargets& t, const fmm::NearFieldSources& s, std::int32_t kept,
                               double* out) {
    for (std::int32_t j = s.begin; j < s.end; ++j) {
        const std::uint8_t takes = terms_taken(s, j);
        if (takes == 0) continue;
        const ElementEnds e = ends_of(s.elements[j]);
        const bool own_here = own_in_range(t, j), with_g = takes & kTakesG, with_h = takes & kTakesH;
        double* g = out;
        double* h = out + (with_g ? kept : 0);
        for (std::int32_t i = t.begin; i < t.begin + kept; i += V::width) {
            const Influence<V> r = near_entries<V, kOffsets>(t, i, e, j, own_here, with_g);
            const std::int32_t k = i - t.begin, lanes = std::min<std::int32_t>(V::width, kept - k);
            alignas(64) double lane_g[V::width], lane_h[V::width];
            r.g.store(lane_g);
            r.f.store(lane_h);
            for (std::int32_t l = 0; l < lanes; ++l) {
                if (with_g) g[k + l] = lane_g[l];
                if (with_h) h[k + l] = lane_h[l];
            }
        }
        out = h + (with_h ? kept : 0);
    }
    return out;
}

template <class V>
double* write_near_field_entries(const fmm::NearFieldTargets& t, const fmm::NearFieldSources& s, std::int32_t kept,
                                 double* out) {
    return t.offset_xy ? write_near_field_terms<V, true>(t, s, kept, out)
                       : write_near_field_terms<V, false>(t, s, kept, out);
}

template <class V>
void add_near_field(const fmm::NearFieldTargets& t, const fmm::NearFieldSources& s) {
    if (t.grad_x)
        add_near_field_gradient_terms<V>(t, s);
    else if (t.offset_xy)
        add_near_field_terms<V, true>(t, s);
    else
        add_near_field_terms<V, false>(t, s);
}

}  // namespace bem2d::BEM2D_LANES_NAMESPACE
