// The run sequence: the phases in their fixed order. Process 0 of a distributed run (the only
// process of a plain one) reads the deck, writes every file and says every warning; the phases
// that every process shares come through RunPhases.
#include "driver/run_sequence.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <unistd.h>

#include "bem/boundary_phases.h"
#include "checks/boundary_checks.h"
#include "checks/solution_checks.h"
#include "core/floating_point_mode.h"
#include "core/free_format.h"
#include "core/input_deck.h"
#include "core/record_output.h"
#include "core/run_failure.h"
#include "core/stop_signals.h"
#include "driver/run_header.h"
#include "results/results_phases.h"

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

// Process 0's outputs, opened in this order once the deck's header is known to fit; or, for a
// caller that keeps no file, records that go nowhere.
struct RunFiles {
    explicit RunFiles(bool files, bool gradient)
        : report(opened(files, "output.dat")),
          phi_boundary(opened(files, "phi_boundary.plt")),
          xy(opened(files, "xy.plt")),
          phi_domain(opened(files, "phi_domain.plt")),
          console(files ? RecordOutput::console() : RecordOutput::nowhere()) {
        if (gradient) grad_domain.emplace(opened(files, "grad_domain.plt"));  // else never created or touched
    }
    static RecordOutput opened(bool files, const char* name) {
        return files ? RecordOutput::open_file(name) : RecordOutput::nowhere();
    }
    RecordOutput report, phi_boundary, xy, phi_domain;
    std::optional<RecordOutput> grad_domain;
    RecordOutput console;
};

// Runs work on process 0 while the others wait for its word.
template <class Work>
void on_root(RunPhases& phases, Work&& work) {
    phases.begin_root_work();
    if (phases.root) work();
    phases.end_root_work();
}

// The checks of --check on a problem whose deck is in its arrays (created for MatrixStorage::none
// or more): the boundary checks and the field-point checks, which take the interior pass with
// zero boundary values for its sum of F. Returns 0 when they found nothing, 1 when they warned.
int check_problem(BemProblem& problem, Warnings& warnings) {
    const BoundaryFindings boundary = check_boundary(problem, warnings);
    discretise_boundary(problem);
    // Every unknown is 0, the potential at infinity of an open region too.
    for (std::size_t j = 0; j < problem.solution.size(); ++j) problem.solution[j] = 0.0;
    warn_about_field_points(evaluate_field_potentials(problem), boundary, warnings);
    return warnings.lines.empty() ? 0 : 1;
}
}  // namespace

void prepare_run_process(bool root) {
    hold_closed_standard_streams();
    // A process that holds no file ends quietly on a signal: process 0 says why.
    install_signal_handlers(root ? SignalReport::say_why : SignalReport::quietly);
    // Worker threads start inside the first pass that needs them, each team sized to its pass,
    // and take this mode from the main thread; the passes set it on them again.
    set_flush_to_zero_mode();
}

int run_sequence(const RunOptions& options, RunPhases& phases, const RunSetup& setup) {
    Warnings own_warnings;  // on standard error only; nothing below depends on them
    Warnings& warnings = setup.warnings ? *setup.warnings : own_warnings;
    std::optional<DeckText> opened;
    DeckText* deck = setup.deck;
    RunRecord own_record;
    RunRecord& record = setup.keep ? *setup.keep : own_record;
    BemProblem& problem = record.problem;
    BoundaryFindings& boundary = record.boundary;
    FieldGradient& gradient = record.gradient;
    problem.options = options.problem;
    const bool from_arrays = bool(setup.counts);
    const auto read_header = [&] { from_arrays ? setup.counts(problem) : read_deck_header(problem, *deck); };
    const auto read_body = [&] { from_arrays ? setup.tables(problem) : read_deck_body(problem, *deck); };
    int status = 0;

    // The deck must exist, and its counts must fit in memory, before any output file is
    // created or touched; under --robin its element table must be whole too.
    on_root(phases, [&] {
        if (!setup.deck && !from_arrays) {
            lock_run_folder();
            deck = &opened.emplace(DeckText::open("input.dat"));
        }
        if (options.problem.robin && !options.check_only && deck) read_element_table_ahead(*deck, options.problem);
        if (options.check_only) {
            read_header();
            allocate_problem_arrays(problem, MatrixStorage::none);
            read_body();
            status = check_problem(problem, warnings);
        }
    });
    if (options.check_only) return phases.agree(status);

    const RunClocks clocks = start_clocks();
    on_root(phases, read_header);
    phases.share_counts(problem);
    phases.check_memory(problem, options);

    std::optional<RunFiles> files;
    on_root(phases, [&] {
        files.emplace(setup.files, options.gradient);
        write_run_header(problem, files->report, files->console);
        files->report.commit();
    });
    phases.allocate(problem, options);
    if (options.gradient) gradient = create_field_gradient(problem);
    on_root(phases, [&] {
        read_body();
        if (setup.checks) boundary = check_boundary(problem, warnings);
        discretise_boundary(problem);
        write_collocation_points(problem, files->xy);
        files->xy.commit();
    });
    phases.share_deck(problem);

    // The condition is estimated only where the checks see a reason: on the dense path it sweeps
    // the matrix twice on one thread, on the fast path it takes a dozen solves.
    const bool estimate_condition =
        phases.agree(phases.root && setup.checks && condition_worth_estimating(problem, boundary));
    RecordOutput* report = files ? &files->report : nullptr;
    RecordOutput* console = files ? &files->console : nullptr;
    const SolveStatus& solve_status = record.solve =
        phases.solve(problem, options, estimate_condition, report, console, phases.root ? &warnings : nullptr);
    on_root(phases, [&] {
        write_potential_at_infinity(problem, files->report, files->console);
        if (setup.checks) {
            warn_about_solve(problem, solve_status, boundary, warnings);
            warn_about_nonfinite_boundary_values(problem, solve_status, boundary, warnings);
        }
        write_boundary_solution(problem, files->report, files->phi_boundary);
        files->report.commit();
        files->phi_boundary.commit();
    });

    const FieldPointWinding winding = phases.evaluate_field(problem, options, options.gradient ? &gradient : nullptr);
    on_root(phases, [&] {
        if (setup.checks) {
            warn_about_field_points(winding, boundary, warnings);
            warn_about_nonfinite_field_potentials(problem, winding, boundary, warnings);
        }
        write_field_potentials(problem, files->phi_domain);
        files->phi_domain.commit();
        if (files->grad_domain) {
            write_field_gradients(problem, gradient, *files->grad_domain);
            files->grad_domain->commit();
        }
    });

    phases.report_time(clocks, console, report);
    if (files) files->report.commit();
    // The outputs are closed here, in reverse order of opening; a failure to close still stops
    // the run with a diagnostic.
    return 0;
}

}  // namespace bem2d
