// The near-field loop over (target, element) pairs, written once over a lane type V and compiled
// for each instruction set by near_field_sse2.cpp and near_field_avx2.cpp. It calls the same
// element_influence as the dense passes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bem/element_influence.h"
#include "fmm/near_field.h"

namespace bem2d::BEM2D_LANES_NAMESPACE {

inline ElementEnds ends_of(const fmm::SourceElement& s) { return {s.x1, s.y1, s.x2, s.y2, s.nx, s.ny, s.length}; }

// Whole vector steps over the slots (kTargetBlock is a multiple of every V::width), so that every
// pair is taken by the vector form; G·q added first and H·u subtracted, as in the interior pass.
// kOffsets: the targets are collocation points with their midpoints' offsets; kGradient: the
// gradients too (field points).
template <class V, bool kOffsets, bool kGradient>
void add_near_field_terms(const fmm::NearFieldTargets& t, const fmm::NearFieldSources& s) {
    const std::int32_t own_last = t.own_first < 0 ? -1 : t.own_first + (t.end - t.begin);
    const V zero = V::broadcast(0.0);
    for (std::int32_t j = s.begin; j < s.end; ++j) {
        const ElementEnds e = ends_of(s.elements[j]);
        const V u = V::broadcast(s.u ? s.u[j] : 0.0);
        const bool own_here = j >= t.own_first && j < own_last;
        const V q = V::broadcast(s.q ? s.q[j] : 0.0);
        for (std::int32_t i = t.begin; i < t.end; i += V::width) {
            V x, y, ox = zero, oy = zero;
            V::load_xy(t.xy + 2 * std::size_t(i), x, y);
            if constexpr (kOffsets) V::load_xy(t.offset_xy + 2 * std::size_t(i), ox, oy);
            V sum = V::load(t.sums + i);
            V f;
            if constexpr (kGradient) {
                const InfluenceGradient<V> r = element_influence_gradient(x, y, e);
                sum = sum + r.g * q;
                f = r.f;
                ((V::load(t.grad_x + i) + r.g_x * q) - r.f_x * u).store(t.grad_x + i);
                ((V::load(t.grad_y + i) + r.g_y * q) - r.f_y * u).store(t.grad_y + i);
            } else if (s.q) {
                const Influence<V> gf = element_influence(x, y, ox, oy, e);
                sum = sum + gf.g * q;
                f = gf.f;
            } else {
                f = element_influence_f(x, y, ox, oy, e);  // no G needed: no logarithms
            }
            const V h = own_here ? select(V::index_equals(i - t.begin + t.own_first, j), V::broadcast(0.5), f) : f;
            (sum - h * u).store(t.sums + i);
        }
    }
}

template <class V>
void add_near_field(const fmm::NearFieldTargets& t, const fmm::NearFieldSources& s) {
    if (t.grad_x)
        add_near_field_terms<V, false, true>(t, s);
    else if (t.offset_xy)
        add_near_field_terms<V, true, false>(t, s);
    else
        add_near_field_terms<V, false, false>(t, s);
}

}  // namespace bem2d::BEM2D_LANES_NAMESPACE
