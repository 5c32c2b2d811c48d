// The run of a problem held in memory, for the Python module: the phases of the program's run in
// its order, with its memory check, its checks and its warnings, and no file. The solved boundary
// is kept, so that potentials at other points need no second solve.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "checks/boundary_checks.h"
#include "core/bem_problem.h"
#include "core/warnings.h"
#include "driver/run_options.h"
#include "driver/run_sequence.h"
#include "results/results_phases.h"
#include "python/problem_input.h"

namespace bem2d {

struct SolvedProblem {
    RunOptions options;
    int threads = 0;  // the run time's thread count of the solve; 0 left it as it was
    // The run's record: the boundary, its conditions (borrowed from the caller's arrays, who keeps
    // them) and the solution, with what the checks found and the solve's status; no matrix, and
    // no field points between evaluations.
    RunRecord run;
    Warnings warnings{nullptr, {}};
    ProblemArray<double> field_phi;  // at the problem's own field points
    std::mutex evaluating;           // one evaluation at a time borrows the record's field arrays
};

// Runs the problem through the program's run sequence, from the arrays and with no file: the
// memory check, the boundary checks, the solve (dense or fast, as the options ask) and the
// interior at its field points, with `threads` as the run time's thread count (0: as it is). A
// failure stops the run, through the stop handler.
void solve_problem(SolvedProblem& solved, const ProblemInput& input);

// The potential at m points (pairs), and with `gradient` its gradient (m pairs), by the pass the
// problem was solved with; the warnings about the points (outside the region, not finite) go to
// `warnings`.
struct PointValues {
    ProblemArray<double> potential;
    FieldGradient gradient;
};
PointValues evaluate_at_points(SolvedProblem& solved, const double* xy, std::int32_t m, bool gradient,
                               Warnings& warnings);

// The warnings of bem2d --check on the problem.
std::vector<std::string> check_problem_input(const ProblemInput& input);

}  // namespace bem2d
