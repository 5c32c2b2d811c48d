// The scalar and two-lane (SSE2) near-field loops, and the choice of width.
#include "bem/assembly_dispatch.h"
#include "fmm/near_field_loops.h"

namespace bem2d::fmm {

const NearFieldKernels kScalarNearField = {1, &baseline::add_near_field<baseline::Lanes1>,
                                           &baseline::write_near_field_entries<baseline::Lanes1>};
#if defined(__SSE2__)
const NearFieldKernels kTwoLaneNearField = {2, &baseline::add_near_field<baseline::Lanes2>,
                                            &baseline::write_near_field_entries<baseline::Lanes2>};
#else
// Without SSE2 the two-lane name holds the scalar kernels, with lane_width 1, so the choice below
// needs no condition of its own.
const NearFieldKernels kTwoLaneNearField = kScalarNearField;
#endif

const NearFieldKernels& near_field_kernels() {
    switch (assembly_kernels().lane_width) {
        // A build without AVX2 leaves this pointer null; the switch is then left and the last line
        // returns the two-lane kernels, since the width is 4, not 1.
        case 4: if (kFourLaneNearField.add_near_field) return kFourLaneNearField; break;
        case 2: return kTwoLaneNearField;
        default: break;
    }
    return assembly_kernels().lane_width == 1 ? kScalarNearField : kTwoLaneNearField;
}

}  // namespace bem2d::fmm
