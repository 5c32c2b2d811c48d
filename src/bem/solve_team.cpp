// The team of the dense solve, sized to the factorisation's work.
#include "bem/solve_team.h"

#include <omp.h>

#include <algorithm>
#include <string>

#include "bem/team_sizes.h"
#include "core/run_failure.h"
#include "core/address_space.h"

extern "C" {
int openblas_get_num_threads(void);
void openblas_set_num_threads(int threads);
}

namespace bem2d {
namespace {
// The threads OpenBLAS started with (its buffers are mapped for them), read before any solve
// changes it: a user's OPENBLAS_NUM_THREADS, else OMP_NUM_THREADS, else every core.
int openblas_threads_at_start() {
    static const int threads = std::max(1, openblas_get_num_threads());
    return threads;
}
}  // namespace

SolveTeam::SolveTeam(std::int32_t n)
    : saved_threads_(omp_get_max_threads()),
      threads_(solve_team_size(n, std::min(saved_threads_, openblas_threads_at_start()))) {
    if (!solver_buffer_fits())
        stop_run("the solver's buffer of " + std::to_string(kSolverBufferBytes / kMiB) +
                 " MiB does not fit beside this deck's arrays under the address-space limit (ulimit -v)");
    // Set through OpenBLAS, not the run time alone: once its own count is 1 it stays serial
    // whatever the run time's count, so a small solve would hold every later one to one thread.
    openblas_set_num_threads(threads_);
}

SolveTeam::~SolveTeam() { omp_set_num_threads(saved_threads_); }

}  // namespace bem2d
