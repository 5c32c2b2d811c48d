// The four-lane (AVX2) near-field loop. This file alone is compiled for AVX2; it runs only where
// the dense passes found the processor to have it.
#define BEM2D_LANES_NAMESPACE avx2
#include "fmm/near_field_loops.h"

namespace bem2d::fmm {

#if defined(__AVX2__)
const NearFieldKernels kFourLaneNearField = {4, &avx2::add_near_field<avx2::Lanes4>,
                                             &avx2::write_near_field_entries<avx2::Lanes4>};
#else
const NearFieldKernels kFourLaneNearField = {0, nullptr, nullptr};
#endif

}  // namespace bem2d::fmm
