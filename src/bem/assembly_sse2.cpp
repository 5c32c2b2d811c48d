// The scalar and two-lane (SSE2) instantiations of the pass kernels: the portable baseline.
#include "bem/assembly_kernels.h"
#include "bem/assembly_dispatch.h"

namespace bem2d {

// Entries are matched to the struct's members by position alone. The column-rows and row-columns
// kernels have the same signature, so swapping them would still compile and fill wrong entries.
const AssemblyKernels kScalarKernels = {1, &baseline::rhs_block<baseline::Lanes1>,
                                        &baseline::matrix_column<baseline::Lanes1>,
                                        &baseline::matrix_column_rows<baseline::Lanes1>,
                                        &baseline::matrix_row_columns<baseline::Lanes1>,
                                        &baseline::field_block<baseline::Lanes1>,
                                        &baseline::field_gradient_block<baseline::Lanes1>};

#if defined(__SSE2__)
// Point loops store pairs at 16-byte boundaries: five rows starting 8 bytes past one are taken as
// one single, then two pairs.
const AssemblyKernels kTwoLaneKernels = {2, &baseline::rhs_block<baseline::Lanes2>,
                                         &baseline::matrix_column<baseline::Lanes2>,
                                         &baseline::matrix_column_rows<baseline::Lanes2>,
                                         &baseline::matrix_row_columns<baseline::Lanes2>,
                                         &baseline::field_block<baseline::Lanes2>,
                                         &baseline::field_gradient_block<baseline::Lanes2>};
#else
// A copy of the scalar table, so lane_width reads 1 here, not 2.
const AssemblyKernels kTwoLaneKernels = kScalarKernels;
#endif

}  // namespace bem2d
