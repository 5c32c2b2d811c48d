// OpenBLAS keeps a buffer for each thread of its own, for its parallel calls, and gives a call
// made inside one of our parallel regions a buffer from its table, mapped at the first call that
// finds none free and kept for the later ones. When that first call comes after the fast solve's
// arrays have taken what an address-space limit (ulimit -v) leaves, the library retries the
// mapping for ever and the run hangs. So the team's threads take their buffers together at the
// start, while the room the launcher left for them is there; the solve's own arrays then meet the
// limit first and stop the run with the memory message.
#include "fast/library_buffers.h"

#include <omp.h>

#include <algorithm>
#include <cstdint>

#include "core/address_space.h"
#include "core/memory_check.h"

extern "C" {
// OpenBLAS's buffer table; weak, so that with another library these are null and nothing is done.
void* blas_memory_alloc(int position) __attribute__((weak));
void blas_memory_free(void* buffer) __attribute__((weak));
}

namespace bem2d {

int reserve_library_buffers(int threads) {
    threads = std::max(threads, 1);
    if (!blas_memory_alloc || !blas_memory_free) return threads;
    // Address space that a buffer takes whether or not it is touched: only the limits of
    // address space and data count it.
    const std::size_t fit = address_room() / (2 * kSolverBufferBytes);
    if (fit < std::size_t(threads)) threads = int(std::max<std::size_t>(fit, 1));
    // Held all at once, so that each thread maps one of its own if the table has too few.
#pragma omp parallel num_threads(threads)
    {
        void* buffer = blas_memory_alloc(0);
#pragma omp barrier
        blas_memory_free(buffer);
    }
    return threads;
}

TeamWithLibraryBuffers::TeamWithLibraryBuffers() : former_threads_(omp_get_max_threads()) {
    const int reserved = reserve_library_buffers(former_threads_);
    narrowed_ = reserved < former_threads_;
    if (narrowed_) omp_set_num_threads(reserved);
}

TeamWithLibraryBuffers::~TeamWithLibraryBuffers() {
    if (narrowed_) omp_set_num_threads(former_threads_);
}

}  // namespace bem2d
