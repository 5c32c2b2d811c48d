// The phases of a run in one process: the dense passes and dgesv, or under --fast the fast
// solve and the fast multipole interior.
#include <string>

#include "core/free_format.h"
#include "core/memory_check.h"
#include "core/run_failure.h"
#include "driver/run_phases.h"
#include "fast/fast_phases.h"
#include "fast/fast_tolerance.h"
#include "results/results_phases.h"

namespace bem2d {
namespace {
// The memory check and the allocation both take their storage from here, so what was checked is
// what gets allocated.
MatrixStorage matrix_storage(const RunOptions& options) {
    return options.fast ? MatrixStorage::none : MatrixStorage::in_problem;
}

// Bytes needed on top of the problem's own arrays. The fast path's share is a lower bound, so
// passing the check does not prove that a fast run fits.
std::size_t beyond_arrays(const BemProblem& problem, const RunOptions& options) {
    return (options.fast ? fast_path_bytes_at_least(problem.n_elements, problem.n_field_points, options.tolerance) : 0) +
           (options.gradient ? field_gradient_bytes(problem) : 0);
}

// A dense run that does not fit is told when the fast path, which forms no matrix, would.
void check_memory(const BemProblem& problem, const RunOptions& options) {
    const std::string shortfall =
        memory_shortfall(run_memory_bytes(problem, matrix_storage(options), beyond_arrays(problem, options)));
    if (shortfall.empty()) return;
    // Only the switch changes: a gradient stays in the estimate, and the tolerance is 0, the
    // default, since the command line takes --tolerance with --fast only.
    RunOptions fast = options;
    fast.fast = true;
    const std::size_t fast_bytes = run_memory_bytes(problem, MatrixStorage::none, beyond_arrays(problem, fast));
    // The advice is given only to a dense run whose fast twin fits; a fast run, or one too large
    // either way, gets the bare shortfall below.
    if (!options.fast && memory_shortfall(fast_bytes).empty())
        stop_run(shortfall + "; bem2d --fast forms no matrix and needs about " + std::to_string(fast_bytes) +
                 " bytes: run it with --fast");
    stop_run(shortfall);
}

// The pointers are dereferenced unchecked: run_sequence opens the files before this phase and
// passes null warnings only when root is false, which it never is here.
SolveStatus solve(BemProblem& problem, const RunOptions& options, bool estimate_condition, RecordOutput* report,
                  RecordOutput* console, Warnings* warnings) {
    if (options.fast)
        return status_for_warnings(solve_boundary_system_fast(problem, fast_solve_settings(options, estimate_condition),
                                                              *report, *console, *warnings));
    assemble_rhs(problem);
    assemble_matrix(problem);
    return solve_boundary_system(problem, *report, *console, estimate_condition);
}
}  // namespace

FastSolveSettings fast_solve_settings(const RunOptions& options, bool estimate_condition) {
    FastSolveSettings settings;
    settings.tolerance = options.tolerance;
    // 0 means that no value was given, and the default of FastSolveSettings then stands. The
    // tolerance above is handed on even when it is 0.
    if (options.preconditioner_tolerance > 0) settings.preconditioner_tolerance = options.preconditioner_tolerance;
    settings.estimate_condition = estimate_condition;
    return settings;
}

RunPhases one_process_phases() {
    // The sharing, waiting and agreeing hooks keep their defaults, which do nothing or return the
    // value given: one process has nobody to tell.
    RunPhases phases;
    phases.check_memory = check_memory;
    // The memory was checked before any output was opened.
    phases.allocate = [](BemProblem& problem, const RunOptions& options) {
        allocate_problem_arrays(problem, matrix_storage(options), MemoryPreflight::unchecked);
    };
    phases.solve = solve;
    phases.evaluate_field = [](BemProblem& problem, const RunOptions& options, FieldGradient* gradient) {
        return options.fast ? evaluate_field_potentials_fast(problem, fast_interior_tolerance(options.tolerance), gradient)
                            : evaluate_field_potentials(problem, gradient);
    };
    // Empty records set the timing line apart on both outputs; run_sequence commits the report
    // after this returns.
    phases.report_time = [](const RunClocks& clocks, RecordOutput* console, RecordOutput* report) {
        write_free_format(*console, {});
        write_free_format(*report, {});
        report_run_time(clocks, *console, *report);
        write_free_format(*console, {});
        write_free_format(*report, {});
    };
    return phases;
}

}  // namespace bem2d
