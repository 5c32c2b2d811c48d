// The scalar and two-lane forms of kernel_lanes, and the choice of width.
#include "lane_kernels.h"

#include "bem/assembly_dispatch.h"
#include "lane_kernel_loops.h"

namespace bem2d::testing_support {

// Turns a lane width chosen at run time into a call of the kernel compiled for that width, and
// reports whether one ran.
bool kernel_lanes(int width, const KernelElement& e, const double* xy, const double* offset_xy, KernelValues* at_offsets,
                  KernelValues* with_gradient) {
    // Must come before the switch: a width beyond the limit returns before any kernel runs or
    // writes a result.
    if (width > widest_lane_width()) return false;
    switch (width) {
        case 1: baseline::kernel_lanes_of<baseline::Lanes1>(e, xy, offset_xy, at_offsets, with_gradient); return true;
#if defined(__SSE2__)
        case 2: baseline::kernel_lanes_of<baseline::Lanes2>(e, xy, offset_xy, at_offsets, with_gradient); return true;
#endif
        case 4: return four_lane_kernel(e, xy, offset_xy, at_offsets, with_gradient);
        default: return false;
    }
}

}  // namespace bem2d::testing_support
