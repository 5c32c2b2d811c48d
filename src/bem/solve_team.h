// The threads of one dense solve. OpenBLAS's OpenMP build takes its team size from the run
// time's thread count when it is called, so the count is set for the solve and the run time's
// count put back after.
#pragma once

#include <cstdint>

namespace bem2d {

class SolveTeam {
public:
    // Sizes the team for a system of order n (team_sizes.h), within the threads OpenBLAS started
    // with and the run time's count, and checks that the solver's buffer fits under an
    // address-space limit (else the run stops with a message).
    explicit SolveTeam(std::int32_t n);
    ~SolveTeam();
    SolveTeam(const SolveTeam&) = delete;
    SolveTeam& operator=(const SolveTeam&) = delete;

    int threads() const { return threads_; }

private:
    int saved_threads_;
    int threads_;
};

}  // namespace bem2d
