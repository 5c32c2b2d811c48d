// The run of a problem in memory: the phases of driver/run_sequence.cpp in their order, through
// the one-process phases, without the files and their records.
#include "python/solve_problem.h"

#include <omp.h>

#include <limits>

#include "bem/boundary_phases.h"
#include "checks/solution_checks.h"
#include "core/floating_point_mode.h"
#include "core/memory_check.h"
#include "core/record_output.h"
#include "core/run_failure.h"
#include "driver/run_phases.h"
#include "driver/run_sequence.h"
#include "fast/fast_phases.h"

namespace bem2d {
namespace {
// The run time's thread count of the calling thread for one call, put back after it: the
// count is the calling thread's own, so solves in other threads keep theirs.
class ThreadCount {
public:
    explicit ThreadCount(int threads) : saved_(omp_get_max_threads()) {
        if (threads > 0) omp_set_num_threads(threads);
    }
    ~ThreadCount() { omp_set_num_threads(saved_); }
    ThreadCount(const ThreadCount&) = delete;
    ThreadCount& operator=(const ThreadCount&) = delete;

private:
    int saved_;
};

// The record's field arrays for one evaluation at m points: the caller's coordinates, and a
// fresh array of potentials aligned as a run's (the passes take their vector steps by the
// alignment of the potentials, and the results are a run's to the last bit). The record lets go
// of the points at the end, however the evaluation ends.
class FieldPointsLent {
public:
    FieldPointsLent(BemProblem& problem, const double* xy, std::int32_t m) : problem_(problem) {
        problem.n_field_points = m;
        problem.field_xy = ProblemArray<double>::borrowed(const_cast<double*>(xy), 2 * field_point_count(problem));
        if (!problem.field_phi.allocate(field_point_count(problem)))
            stop_run("cannot create the potentials of " + std::to_string(m) + " points: not enough memory");
    }
    ~FieldPointsLent() {
        problem_.n_field_points = 0;
        problem_.field_xy = ProblemArray<double>();
        problem_.field_phi = ProblemArray<double>();
    }
    FieldPointsLent(const FieldPointsLent&) = delete;
    FieldPointsLent& operator=(const FieldPointsLent&) = delete;

private:
    BemProblem& problem_;
};

// The run's setup for a problem from the arrays: no file, the warnings kept in `warnings`.
RunSetup setup_from_arrays(const ProblemInput& input, Warnings& warnings) {
    RunSetup setup;
    setup.counts = [&input](BemProblem& problem) { set_counts(problem, input); };
    setup.tables = [&input](BemProblem& problem) { take_input_arrays(problem, input); };
    setup.files = false;
    setup.warnings = &warnings;
    return setup;
}

void warn_about_field(SolvedProblem& solved, const FieldPointWinding& winding, Warnings& warnings) {
    warn_about_field_points(winding, solved.run.boundary, warnings);
    warn_about_nonfinite_field_potentials(solved.run.problem, winding, solved.run.boundary, warnings);
}
}  // namespace

void solve_problem(SolvedProblem& solved, const ProblemInput& input) {
    const ThreadCount threads(solved.threads);
    const RunFloatingPointMode mode;
    // The program's own run sequence, its problem from the arrays and its records going nowhere:
    // the same phases in the same order, the same memory check, checks and warnings.
    RunPhases phases = one_process_phases();
    RunSetup setup = setup_from_arrays(input, solved.warnings);
    setup.keep = &solved.run;
    run_sequence(solved.options, phases, setup);

    BemProblem& problem = solved.run.problem;
    problem.system_matrix = ProblemArray<double>();  // its factors are of no further use
    solved.field_phi = std::move(problem.field_phi);
    problem.n_field_points = 0;
    problem.field_xy = ProblemArray<double>();
}

PointValues evaluate_at_points(SolvedProblem& solved, const double* xy, std::int32_t m, bool gradient,
                               Warnings& warnings) {
    const std::lock_guard<std::mutex> one_at_a_time(solved.evaluating);
    const ThreadCount threads(solved.threads);
    const RunFloatingPointMode mode;
    BemProblem& problem = solved.run.problem;
    const RunOptions& options = solved.options;
    // As the run checks its memory, for the points' arrays and the fast sums; the matrix is gone.
    BemProblem counts;
    counts.n_elements = problem.n_elements;
    counts.n_field_points = m;
    const std::size_t fast_bytes =
        options.fast ? fast_path_bytes_at_least(problem.n_elements, m, options.tolerance) : 0;
    const std::size_t gradient_bytes = gradient ? field_gradient_bytes(counts) : 0;
    stop_unless_memory_available(run_memory_bytes(counts, MatrixStorage::none, fast_bytes + gradient_bytes));

    const FieldPointsLent lent(problem, xy, m);
    PointValues values;
    if (gradient) values.gradient = create_field_gradient(problem);
    const FieldPointWinding winding =
        one_process_phases().evaluate_field(problem, options, gradient ? &values.gradient : nullptr);
    warn_about_field(solved, winding, warnings);
    values.potential = std::move(problem.field_phi);
    return values;
}

std::vector<std::string> check_problem_input(const ProblemInput& input) {
    const RunFloatingPointMode mode;
    RunOptions check;
    check.check_only = true;
    check.problem = input.options;
    RunPhases phases = one_process_phases();
    Warnings warnings{nullptr, {}};
    run_sequence(check, phases, setup_from_arrays(input, warnings));
    return warnings.lines;
}

}  // namespace bem2d
