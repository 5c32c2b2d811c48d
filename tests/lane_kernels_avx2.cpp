// The four-lane (AVX2) form of kernel_lanes. This file alone of the tests is compiled for AVX2;
// it runs only where the processor has been seen to have it.
#define BEM2D_LANES_NAMESPACE avx2
#include "lane_kernel_loops.h"

namespace bem2d::testing_support {

bool four_lane_kernel(const KernelElement& e, const double* xy, const double* offset_xy, KernelValues* at_offsets,
                      KernelValues* with_gradient) {
#if defined(__AVX2__)
    avx2::kernel_lanes_of<avx2::Lanes4>(e, xy, offset_xy, at_offsets, with_gradient);
    return true;
#else
    (void)e, (void)xy, (void)offset_xy, (void)at_offsets, (void)with_gradient;
    return false;
#endif
}

}  // namespace bem2d::testing_support
