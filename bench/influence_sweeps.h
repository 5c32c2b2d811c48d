// Sweeps of the influence kernel over (point, element) pairs, at each lane width, and a bare
// loop of the same library calls for comparison. The four-lane forms are compiled for AVX2 in
// their own file; this interface passes only plain data, so no code of that file is shared.
#pragma once

#include <cstdint>

#include "core/bem_problem.h"

namespace bem2d::bench {

// What the kernel needs of one element, as the passes fetch it once per element.
struct ElementData {
    double x1, y1, x2, y2, nx, ny, length;
};

// The elements of a problem, in order.
void element_data(const BemProblem& p, ElementData* out);

// Σ over the elements and over the points xy (pairs, `points` a multiple of 4) of G + F, the
// full element_influence at the given lane width. The sum keeps the work from being dropped.
double influence_sweep_scalar(const double* xy, std::int32_t points, const ElementData* elements, std::int32_t count);
double influence_sweep_two_lanes(const double* xy, std::int32_t points, const ElementData* elements, std::int32_t count);
double influence_sweep_four_lanes(const double* xy, std::int32_t points, const ElementData* elements, std::int32_t count);

// The same pairs with only the calls an evaluation makes: one atan2, one log and one log1p per
// pair, on the differences between the point and the element's nodes, summed.
double bare_calls_two_lanes(const double* xy, std::int32_t points, const ElementData* elements, std::int32_t count);
double bare_calls_four_lanes(const double* xy, std::int32_t points, const ElementData* elements, std::int32_t count);

// False when the four-lane sweeps were not compiled for AVX2.
bool four_lane_sweeps_built();

}  // namespace bem2d::bench
