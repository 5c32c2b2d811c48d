// The four-lane (AVX2) instantiations of the pass kernels. This file alone is compiled for
// AVX2; its code runs only after the processor has been seen to have it.
#define BEM2D_LANES_NAMESPACE avx2
#include "bem/assembly_kernels.h"
#include "bem/assembly_dispatch.h"

namespace bem2d {

#if defined(__AVX2__)
const AssemblyKernels kFourLaneKernels = {4, &avx2::rhs_block<avx2::Lanes4>,
                                          &avx2::matrix_column<avx2::Lanes4>,
                                          &avx2::matrix_column_rows<avx2::Lanes4>,
                                          &avx2::matrix_row_columns<avx2::Lanes4>,
                                          &avx2::field_block<avx2::Lanes4>,
                                          &avx2::field_gradient_block<avx2::Lanes4>};
bool four_lane_kernels_built() { return true; }
#else
const AssemblyKernels kFourLaneKernels = {0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
bool four_lane_kernels_built() { return false; }
#endif

}  // namespace bem2d
