// The four-lane sweeps. This file alone is compiled for AVX2; its code runs only after the
// benchmark has seen that the processor has it.
#define BEM2D_LANES_NAMESPACE avx2
#include "influence_sweep_loops.h"

namespace bem2d::bench {

#if defined(__AVX2__)
double influence_sweep_four_lanes(const double* xy, std::int32_t points, const ElementData* elements, std::int32_t count) {
    return avx2::influence_sweep<avx2::Lanes4>(xy, points, elements, count);
}
double bare_calls_four_lanes(const double* xy, std::int32_t points, const ElementData* elements, std::int32_t count) {
    return avx2::bare_calls<avx2::Lanes4>(xy, points, elements, count);
}
bool four_lane_sweeps_built() { return true; }
#else
double influence_sweep_four_lanes(const double*, std::int32_t, const ElementData*, std::int32_t) { return 0.0; }
double bare_calls_four_lanes(const double*, std::int32_t, const ElementData*, std::int32_t) { return 0.0; }
bool four_lane_sweeps_built() { return false; }
#endif

}  // namespace bem2d::bench
