// The scalar and two-lane sweeps, for the baseline processor.
#include "influence_sweep_loops.h"

#include "bem/element_influence.h"

namespace bem2d::bench {

// The caller provides `out` with room for `p.n_elements` entries; nothing here checks its size.
void element_data(const BemProblem& p, ElementData* out) {
    for (std::int32_t j = 0; j < p.n_elements; ++j) {
        const baseline::ElementEnds e = baseline::element_ends(p, j);
        // The braces fill `ElementData` by position, so this order must match its field
        // declarations.
        out[j] = {e.x1, e.y1, e.x2, e.y2, e.nx, e.ny, e.length};
    }
}

double influence_sweep_scalar(const double* xy, std::int32_t points, const ElementData* elements, std::int32_t count) {
    return baseline::influence_sweep<baseline::Lanes1>(xy, points, elements, count);
}

#if defined(__SSE2__)
// The loop advances by whole lane groups and drops a remainder: with 5 points it takes i = 0 and
// 2, and the fifth point is left out of the sum.
double influence_sweep_two_lanes(const double* xy, std::int32_t points, const ElementData* elements, std::int32_t count) {
    return baseline::influence_sweep<baseline::Lanes2>(xy, points, elements, count);
}
double bare_calls_two_lanes(const double* xy, std::int32_t points, const ElementData* elements, std::int32_t count) {
    return baseline::bare_calls<baseline::Lanes2>(xy, points, elements, count);
}
#else
// Without SSE2 the two-lane names still exist but run the one-lane type, so rates reported under
// them are then scalar rates.
double influence_sweep_two_lanes(const double* xy, std::int32_t points, const ElementData* elements, std::int32_t count) {
    return baseline::influence_sweep<baseline::Lanes1>(xy, points, elements, count);
}
double bare_calls_two_lanes(const double* xy, std::int32_t points, const ElementData* elements, std::int32_t count) {
    return baseline::bare_calls<baseline::Lanes1>(xy, points, elements, count);
}
#endif

}  // namespace bem2d::bench
