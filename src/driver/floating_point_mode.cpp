#include "driver/floating_point_mode.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace bem2d {

void set_flush_to_zero_mode() {
#if defined(__SSE2__)
    constexpr unsigned kFlushToZero = 0x8000, kDenormalsAreZero = 0x0040;
    _mm_setcsr(_mm_getcsr() | kFlushToZero | kDenormalsAreZero);
#elif defined(__aarch64__)
    // FZ, bit 24 of FPCR, flushes both subnormal results and operands.
    unsigned long fpcr;
    __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
    __asm__ volatile("msr fpcr, %0" : : "r"(fpcr | (1ul << 24)));
#endif
}

}  // namespace bem2d
