// The near-field loop over (target, element) pairs, written once over a lane type V and compiled
// for each instruction set by near_field_sse2.cpp and near_field_avx2.cpp. It calls the same
// element_influence as the dense passes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bem/assembly_kernels.h"
#include "bem/element_influence.h"
#include "fmm/near_field.h"

namespace bem2d::BEM2D_LANES_NAMESPACE {

inline ElementEnds ends_of(const fmm::SourceElement& s) { return {s.x1, s.y1, s.x2, s.y2, s.nx, s.ny, s.length}; }

template <class V>
void add_near_field(const fmm::NearFieldTargets& t, const fmm::NearFieldSources& s) {
    for (std::int32_t j = s.begin; j < s.end; ++j) {
        const ElementEnds e = ends_of(s.elements[j]);
        const double u = s.u ? s.u[j] : 0.0;
        const bool own_here = t.own_free_term && j >= t.begin && j < t.end;
        if (s.q) {
            const double q = s.q[j];
            for_point_lanes<V>(t.begin, t.end, t.sums + t.begin, [&](auto lanes, std::int32_t i) {
                using L = decltype(lanes);
                L x, y;
                L::load_xy(t.xy + 2 * std::size_t(i), x, y);
                const Influence<L> gf = element_influence(x, y, e);
                const L h = own_here ? select(L::index_equals(i, j), L::broadcast(0.5), gf.f) : gf.f;
                ((L::load(t.sums + i) + gf.g * L::broadcast(q)) - h * L::broadcast(u)).store(t.sums + i);
            });
        } else {
            for_point_lanes<V>(t.begin, t.end, t.sums + t.begin, [&](auto lanes, std::int32_t i) {
                using L = decltype(lanes);
                L x, y;
                L::load_xy(t.xy + 2 * std::size_t(i), x, y);
                const L f = element_influence_f(x, y, e);
                const L h = own_here ? select(L::index_equals(i, j), L::broadcast(0.5), f) : f;
                (L::load(t.sums + i) - h * L::broadcast(u)).store(t.sums + i);
            });
        }
    }
}

}  // namespace bem2d::BEM2D_LANES_NAMESPACE
