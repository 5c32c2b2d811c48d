// The element kernel at each lane width on plain arrays, so that a test can put a point in any
// lane position. The four-lane form is compiled for AVX2 in its own file.
#pragma once

namespace bem2d::testing_support {

struct KernelElement {
    double x1, y1, x2, y2, nx, ny, length;
};

struct KernelValues {
    double g, f, g_x, g_y, f_x, f_y;
};

// At the `width` points (pairs at xy, width 1, 2 or 4), lane k holding point k: G and F of
// element_influence at each point moved by its offset (pairs at offset_xy) into at_offsets
// (only g and f set), and everything element_influence_gradient gives at the points themselves
// into with_gradient. False, writing nothing, where the width is not built or the processor
// lacks it.
bool kernel_lanes(int width, const KernelElement& e, const double* xy, const double* offset_xy, KernelValues* at_offsets,
                  KernelValues* with_gradient);

// The four-lane form alone (lane_kernels_avx2.cpp); false where it was not compiled for AVX2.
bool four_lane_kernel(const KernelElement& e, const double* xy, const double* offset_xy, KernelValues* at_offsets,
                      KernelValues* with_gradient);

}  // namespace bem2d::testing_support
