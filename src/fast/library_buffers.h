// The linear-algebra library's buffers for the threads that call it inside parallel regions.
#pragma once

namespace bem2d {

// Makes `threads` threads able to call the library inside one parallel region without mapping a
// buffer then, and returns that count: fewer (at least one) where the address space the process
// can still map (memory_check.h) would not keep half of itself for the arrays still to come.
int reserve_library_buffers(int threads);

// For its lifetime, parallel regions of the calling thread take at most as many threads as have
// their buffers reserved; the former count is set back at its end. The results do not depend on
// the count.
class TeamWithLibraryBuffers {
public:
    TeamWithLibraryBuffers();
    ~TeamWithLibraryBuffers();
    TeamWithLibraryBuffers(const TeamWithLibraryBuffers&) = delete;
    TeamWithLibraryBuffers& operator=(const TeamWithLibraryBuffers&) = delete;

private:
    int former_threads_;
    bool narrowed_ = false;
};

}  // namespace bem2d
