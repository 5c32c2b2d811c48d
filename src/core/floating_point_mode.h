// The processor's floating-point mode of the run: subnormal results and operands become zero.
#pragma once

namespace bem2d {

// Sets flush-to-zero and denormals-are-zero on the calling thread (on x86-64 bits 0x8000 and
// 0x0040 of MXCSR), leaving rounding to nearest and every exception masked as they are.
// The driver sets it on the main thread; the parallel passes set it on their worker threads too,
// so that a result never depends on which thread computed it.
void set_flush_to_zero_mode();

// Within its scope the calling thread computes in the run's mode (set_flush_to_zero_mode), and
// the mode before it is put back at the end: for a caller whose thread is not a run's own, the
// Python module, whose interpreter and NumPy compute with subnormal values.
class RunFloatingPointMode {
public:
    RunFloatingPointMode();
    ~RunFloatingPointMode();
    RunFloatingPointMode(const RunFloatingPointMode&) = delete;
    RunFloatingPointMode& operator=(const RunFloatingPointMode&) = delete;

private:
    unsigned long saved_ = 0;
};

// Within its scope (when `active`) the calling thread computes with subnormal values as they
// are; the mode before it is put back at the end. Conversions to decimal text test for zero with a
// floating-point comparison, which would write a subnormal value as 0 under the run's mode.
class SubnormalsAsTheyAre {
public:
    explicit SubnormalsAsTheyAre(bool active = true);
    ~SubnormalsAsTheyAre();
    SubnormalsAsTheyAre(const SubnormalsAsTheyAre&) = delete;
    SubnormalsAsTheyAre& operator=(const SubnormalsAsTheyAre&) = delete;

private:
    bool active_;
    unsigned long saved_ = 0;
};

}  // namespace bem2d
