// The processor's floating-point mode of the run: subnormal results and operands become zero.
#pragma once

namespace bem2d {

// Sets flush-to-zero and denormals-are-zero on the calling thread (on x86-64 bits 0x8000 and
// 0x0040 of MXCSR), leaving rounding to nearest and every exception masked as they are.
// The driver sets it on the main thread; the parallel passes set it on their worker threads too,
// so that a result never depends on which thread computed it.
void set_flush_to_zero_mode();

}  // namespace bem2d
