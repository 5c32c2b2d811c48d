/*
 * Switches the calling thread's floating-point control register between flushing and keeping
 * subnormals; each scope guard saves the whole register and writes it back, so nested guards must
 * end in reverse order, and targets without SSE2 or AArch64 keep their mode.
 */
#include "core/floating_point_mode.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace bem2d {

namespace {
#if defined(__SSE2__)
constexpr unsigned kFlushToZero = 0x8000, kDenormalsAreZero = 0x0040;
#elif defined(__aarch64__)
// FZ, bit 24 of FPCR, flushes both subnormal results and operands.
constexpr unsigned long kFlushToZero = 1ul << 24;
unsigned long read_fpcr() {
    unsigned long fpcr;
    __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
    return fpcr;
}
void write_fpcr(unsigned long fpcr) { __asm__ volatile("msr fpcr, %0" : : "r"(fpcr)); }
#endif
}  // namespace

void set_flush_to_zero_mode() {
#if defined(__SSE2__)
    _mm_setcsr(_mm_getcsr() | kFlushToZero | kDenormalsAreZero);
#elif defined(__aarch64__)
    write_fpcr(read_fpcr() | kFlushToZero);
#endif
}

RunFloatingPointMode::RunFloatingPointMode() {
#if defined(__SSE2__)
    saved_ = _mm_getcsr();
#elif defined(__aarch64__)
    saved_ = read_fpcr();
#endif
    // Comes after the save, or the destructor would put back the flushing mode.
    set_flush_to_zero_mode();
}

RunFloatingPointMode::~RunFloatingPointMode() {
#if defined(__SSE2__)
    // MXCSR also holds the sticky exception flags, so those raised within the scope are dropped.
    _mm_setcsr(unsigned(saved_));
#elif defined(__aarch64__)
    write_fpcr(saved_);
#endif
}

SubnormalsAsTheyAre::SubnormalsAsTheyAre(bool active) : active_(active) {
    if (!active_) return;
#if defined(__SSE2__)
    saved_ = _mm_getcsr();
    // Clears these two bits alone: 0x9fc0 becomes 0x1f80.
    _mm_setcsr(unsigned(saved_) & ~(kFlushToZero | kDenormalsAreZero));
#elif defined(__aarch64__)
    saved_ = read_fpcr();
    write_fpcr(saved_ & ~kFlushToZero);
#endif
}

SubnormalsAsTheyAre::~SubnormalsAsTheyAre() {
    // An inactive guard saved nothing; writing its 0 to MXCSR would unmask every exception.
    if (!active_) return;
#if defined(__SSE2__)
    _mm_setcsr(unsigned(saved_));
#elif defined(__aarch64__)
    write_fpcr(saved_);
#endif
}

}  // namespace bem2d
