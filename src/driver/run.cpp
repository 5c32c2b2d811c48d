// The run driver: the phases in their fixed order, on the main thread.
#include "driver/run.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "bem/boundary_phases.h"
#include "checks/boundary_checks.h"
#include "driver/check_deck.h"
#include "checks/solution_checks.h"
#include "core/bem_problem.h"
#include "core/deck_text.h"
#include "core/floating_point_mode.h"
#include "core/free_format.h"
#include "core/input_deck.h"
#include "core/record_output.h"
#include "core/run_failure.h"
#include "driver/run_header.h"
#include "core/stop_signals.h"
#include "fast/fast_phases.h"
#include "results/results_phases.h"
#include "results/run_timing.h"

namespace bem2d {
namespace {
// Every output opened later takes the lowest free descriptor, so a closed standard stream
// would be taken over and the console lines or a diagnostic would land in "output.dat".
// Each closed one is held open on /dev/null, in order from 0: a closed standard output
// read-only, so that the first console record fails and stops the run with its diagnostic.
void hold_closed_standard_streams() {
    const int modes[] = {O_RDONLY, O_RDONLY, O_WRONLY};
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0) continue;
        const int held = ::open("/dev/null", modes[fd]);
        if (held != fd) ::_exit(kExitFailure);  // no /dev/null: nothing safe is left to write to
    }
}

// One run per folder: a second run would write the same files at the same time. The lock is
// on the folder itself, so it touches no file, and it dies with the process that holds it.
// A file system without locks runs unguarded.
void lock_run_folder() {
    const int folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    if (::flock(folder, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        stop_run("another run is using this folder");
}  // the descriptor stays open, and the lock held, until the process ends
}  // namespace

int run_bem2d(const RunOptions& options) {
    hold_closed_standard_streams();
    install_signal_handlers();
    // Worker threads start inside the first pass that needs them, each team sized to its pass,
    // and take this mode from the main thread; the passes set it on them again.
    set_flush_to_zero_mode();
    lock_run_folder();

    if (options.check_only) return check_deck_only();  // opens no output file

    // The deck must exist before any output file is created or touched.
    DeckText deck = DeckText::open("input.dat");
    RecordOutput report = RecordOutput::open_file("output.dat");
    RecordOutput phi_boundary = RecordOutput::open_file("phi_boundary.plt");
    RecordOutput xy = RecordOutput::open_file("xy.plt");
    RecordOutput phi_domain = RecordOutput::open_file("phi_domain.plt");
    RecordOutput console = RecordOutput::console();

    const RunClocks clocks = start_clocks();

    // Each file's records are committed at the end of the phase that wrote them: they are in
    // the file from then on, whatever stops the run later.
    BemProblem problem;
    read_deck_header(problem, deck);
    write_run_header(problem, report, console);
    report.commit();
    if (options.fast)
        allocate_problem_arrays(problem, MatrixStorage::none, MemoryPreflight::checked,
                                fast_path_bytes_at_least(problem.n_elements, problem.n_field_points, options.tolerance));
    else
        allocate_problem_arrays(problem);
    read_deck_body(problem, deck);
    Warnings warnings;  // on standard error only; nothing below depends on them
    const BoundaryFindings boundary = check_boundary(problem, warnings);

    discretise_boundary(problem);
    write_collocation_points(problem, xy);
    xy.commit();
    // The condition is estimated only where the checks see a reason: on the dense path it sweeps
    // the matrix twice on one thread, on the fast path it takes a dozen solves.
    const bool estimate_condition = condition_worth_estimating(problem, boundary);
    SolveStatus solve_status;
    if (options.fast) {
        FastSolveSettings settings;
        settings.tolerance = options.tolerance;
        if (options.preconditioner_tolerance > 0) settings.preconditioner_tolerance = options.preconditioner_tolerance;
        settings.estimate_condition = estimate_condition;
        solve_status = status_for_warnings(solve_boundary_system_fast(problem, settings, report, console));
    } else {
        assemble_rhs(problem);
        assemble_matrix(problem);
        solve_status = solve_boundary_system(problem, report, console, estimate_condition);
    }
    warn_about_solve(problem, solve_status, boundary, warnings);
    warn_about_nonfinite_boundary_values(problem, solve_status, boundary, warnings);
    write_boundary_solution(problem, report, phi_boundary);
    report.commit();
    phi_boundary.commit();

    const FieldPointWinding winding = options.fast ? evaluate_field_potentials_fast(problem, fast_interior_tolerance(options.tolerance))
                                                   : evaluate_field_potentials(problem);
    warn_about_field_points(winding, boundary, warnings);
    warn_about_nonfinite_field_potentials(problem, winding, boundary, warnings);
    write_field_potentials(problem, phi_domain);
    phi_domain.commit();

    write_free_format(console, {});
    write_free_format(report, {});
    report_run_time(clocks, console, report);
    write_free_format(console, {});
    write_free_format(report, {});
    report.commit();

    // The outputs are closed here, in reverse order of opening; a failure to close still
    // stops the run with a diagnostic.
    return 0;
}

}  // namespace bem2d
