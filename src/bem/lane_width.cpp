// Choosing the kernels' lane width once, from what the processor can do.
#include "bem/assembly_dispatch.h"

namespace bem2d {
namespace {
bool processor_has_avx2() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

const AssemblyKernels* widest_kernels() {
    // Chosen on the first call and kept. The four-lane kernels need both a build that contains
    // them and a processor that can run them.
    static const AssemblyKernels* widest =
        four_lane_kernels_built() && processor_has_avx2() ? &kFourLaneKernels : &kTwoLaneKernels;
    return widest;
}

// Null leaves the choice to widest_kernels.
const AssemblyKernels* forced = nullptr;
}  // namespace

int widest_lane_width() { return widest_kernels()->lane_width; }

const AssemblyKernels& assembly_kernels() { return forced ? *forced : *widest_kernels(); }

bool force_lane_width(int width) {
    if (width == 0) {
        forced = nullptr;
        return true;
    }
    for (const AssemblyKernels* k : {&kScalarKernels, &kTwoLaneKernels, &kFourLaneKernels}) {
        // The limit is the processor's widest width, not the forced one, so a narrow choice can be
        // widened again later. A refused width leaves the earlier setting in place.
        if (k->lane_width == width && width <= widest_lane_width()) {
            forced = k;
            return true;
        }
    }
    return false;
}

}  // namespace bem2d
