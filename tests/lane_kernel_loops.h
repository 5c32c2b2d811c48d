// The body of kernel_lanes, written once over a lane type and instantiated in the namespace the
// including file chooses (BEM2D_LANES_NAMESPACE), as the passes are.
#pragma once

#include "bem/element_influence.h"
#include "lane_kernels.h"

namespace bem2d::BEM2D_LANES_NAMESPACE {

template <class V>
void kernel_lanes_of(const testing_support::KernelElement& k, const double* xy, const double* offset_xy,
                     testing_support::KernelValues* at_offsets, testing_support::KernelValues* with_gradient) {
    const ElementEnds e{k.x1, k.y1, k.x2, k.y2, k.nx, k.ny, k.length};
    V x, y, ox, oy;
    V::load_xy(xy, x, y);
    V::load_xy(offset_xy, ox, oy);
    const Influence<V> gf = element_influence(x, y, ox, oy, e);
    const InfluenceGradient<V> r = element_influence_gradient(x, y, e);
    double lanes[6][V::width];
    gf.g.store(lanes[0]);
    gf.f.store(lanes[1]);
    for (int lane = 0; lane < V::width; ++lane) {
        at_offsets[lane].g = lanes[0][lane];
        at_offsets[lane].f = lanes[1][lane];
    }
    r.g.store(lanes[0]);
    r.f.store(lanes[1]);
    r.g_x.store(lanes[2]);
    r.g_y.store(lanes[3]);
    r.f_x.store(lanes[4]);
    r.f_y.store(lanes[5]);
    for (int lane = 0; lane < V::width; ++lane)
        with_gradient[lane] = {lanes[0][lane], lanes[1][lane], lanes[2][lane], lanes[3][lane], lanes[4][lane], lanes[5][lane]};
}

}  // namespace bem2d::BEM2D_LANES_NAMESPACE
