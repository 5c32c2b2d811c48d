// One element as the fast boundary sums keep it, in tree order: what the exact near-field
// integrals and the element moments need, fetched once from the problem's arrays.
#pragma once

#include <cstdint>

namespace bem2d::fmm {

struct SourceElement {
    double x1, y1, x2, y2, nx, ny, length;
};

}  // namespace bem2d::fmm
