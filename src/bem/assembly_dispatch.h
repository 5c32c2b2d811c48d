// The lane width of the influence kernels, chosen once per process from the processor.
#pragma once

#include <cstdint>

#include "bem/field_point_winding.h"
#include "core/bem_problem.h"

namespace bem2d {

// The inner loops of the three passes at one lane width.
struct AssemblyKernels {
    int lane_width;
    void (*rhs_block)(BemProblem&, std::int32_t begin, std::int32_t end);
    void (*matrix_column)(BemProblem&, std::int32_t j);
    void (*matrix_column_rows)(const BemProblem&, std::int32_t j, std::int32_t row_begin, std::int32_t row_end,
                               double* out);
    void (*matrix_row_columns)(const BemProblem&, std::int32_t i, std::int32_t col_begin, std::int32_t col_end,
                               double* out);
    void (*field_block)(BemProblem&, std::int32_t begin, std::int32_t end, FieldPointWinding& winding);
    // field_block with the gradient of φ at the points, into gradient_xy (pairs, all M points).
    void (*field_gradient_block)(BemProblem&, std::int32_t begin, std::int32_t end, FieldPointWinding& winding,
                                 double* gradient_xy);
};

// The kernels in use: four lanes where the processor has AVX2, else two (one where the build
// has no vector form), unless a width was forced.
const AssemblyKernels& assembly_kernels();

// The widest lane width this processor and build support.
int widest_lane_width();

// Forces the kernels of the given width (1, 2 or 4) for the rest of the process, for tests and
// benchmarks that compare the forms; 0 returns to the widest. Returns false, changing nothing,
// when that width is not available here.
bool force_lane_width(int width);

// Kernel tables of each form, defined by the file compiled for that instruction set.
extern const AssemblyKernels kScalarKernels;
extern const AssemblyKernels kTwoLaneKernels;
extern const AssemblyKernels kFourLaneKernels;
bool four_lane_kernels_built();

}  // namespace bem2d
