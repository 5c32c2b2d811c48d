// The loops behind influence_sweeps.h, written once over a lane type and instantiated in the
// namespace that the including file chooses (BEM2D_LANES_NAMESPACE), like the pass kernels.
// They use no standard-library templates, so nothing compiled for AVX2 can be shared.
#pragma once

#include <cstdint>

#include "bem/element_influence.h"
#include "influence_sweeps.h"

namespace bem2d::BEM2D_LANES_NAMESPACE {

inline ElementEnds ends_of(const bench::ElementData& d) {
    ElementEnds e;
    e.x1 = d.x1;
    e.y1 = d.y1;
    e.x2 = d.x2;
    e.y2 = d.y2;
    e.nx = d.nx;
    e.ny = d.ny;
    e.length = d.length;
    return e;
}

template <class V>
double lane_sum(V v) {
    double lanes[V::width];
    v.store(lanes);
    double s = 0.0;
    for (int k = 0; k < V::width; ++k) s += lanes[k];
    return s;
}

template <class V>
double influence_sweep(const double* xy, std::int32_t points, const bench::ElementData* elements, std::int32_t count) {
    V acc = V::broadcast(0.0);
    for (std::int32_t j = 0; j < count; ++j) {
        const ElementEnds e = ends_of(elements[j]);
        for (std::int32_t i = 0; i + V::width <= points; i += V::width) {
            V x, y;
            V::load_xy(xy + 2 * i, x, y);
            const Influence<V> gf = element_influence(x, y, e);
            acc = acc + (gf.g + gf.f);
        }
    }
    return lane_sum(acc);
}

template <class V>
double bare_calls(const double* xy, std::int32_t points, const bench::ElementData* elements, std::int32_t count) {
    V acc = V::broadcast(0.0);
    for (std::int32_t j = 0; j < count; ++j) {
        const bench::ElementData& e = elements[j];
        const V x1 = V::broadcast(e.x1), y1 = V::broadcast(e.y1), x2 = V::broadcast(e.x2), y2 = V::broadcast(e.y2);
        for (std::int32_t i = 0; i + V::width <= points; i += V::width) {
            V x, y;
            V::load_xy(xy + 2 * i, x, y);
            const V dx1 = x1 - x, dy1 = y1 - y, dx2 = x2 - x, dy2 = y2 - y;
            acc = acc + (atan2(dy1, dx2) + (log(dx1 * dx1 + dy1 * dy1) + log1p(dx2 * dx2 + dy2 * dy2)));
        }
    }
    return lane_sum(acc);
}

}  // namespace bem2d::BEM2D_LANES_NAMESPACE
