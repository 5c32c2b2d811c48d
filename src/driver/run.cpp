// The run driver: the phases in their fixed order, on the main thread.
#include "driver/run.h"

#include <fcntl.h>
#include <unistd.h>

#include "bem/boundary_phases.h"
#include "driver/bem_problem.h"
#include "driver/deck_text.h"
#include "driver/floating_point_mode.h"
#include "driver/free_format.h"
#include "driver/input_deck.h"
#include "driver/record_output.h"
#include "driver/run_header.h"
#include "fast/fast_phases.h"
#include "results/results_phases.h"
#include "results/run_timing.h"

namespace bem2d {
namespace {
// A closed standard output or error must not be taken over by the next file opened, or the
// console lines would land in "output.dat". A closed standard output is held by a read-only
// descriptor, so the first console record fails and stops the run with its diagnostic.
void hold_closed_standard_streams() {
    if (::fcntl(STDOUT_FILENO, F_GETFD) < 0) ::open("/dev/null", O_RDONLY);
    if (::fcntl(STDERR_FILENO, F_GETFD) < 0) ::open("/dev/null", O_WRONLY);
}
}  // namespace

int run_bem2d(const RunOptions& options) {
    hold_closed_standard_streams();
    set_flush_to_zero_mode();
    // Starts the parallel run time's worker threads now, in the run's floating-point mode,
    // rather than inside the first pass.
#pragma omp parallel
    set_flush_to_zero_mode();

    // The deck must exist before any output file is created or touched.
    DeckText deck = DeckText::open("input.dat");
    RecordOutput report = RecordOutput::open_file("output.dat");
    RecordOutput phi_boundary = RecordOutput::open_file("phi_boundary.plt");
    RecordOutput xy = RecordOutput::open_file("xy.plt");
    RecordOutput phi_domain = RecordOutput::open_file("phi_domain.plt");
    RecordOutput console = RecordOutput::console();

    const RunClocks clocks = start_clocks();

    BemProblem problem;
    read_deck_header(problem, deck);
    write_run_header(problem, report, console);
    allocate_problem_arrays(problem, options.fast ? MatrixStorage::none : MatrixStorage::dense);
    read_deck_body(problem, deck);

    discretise_boundary(problem);
    write_collocation_points(problem, xy);
    if (options.fast) {
        solve_boundary_system_fast(problem, options.tolerance, report, console);
    } else {
        assemble_rhs(problem);
        assemble_matrix(problem);
        solve_boundary_system(problem, report, console);
    }
    write_boundary_solution(problem, report, phi_boundary);

    if (options.fast)
        evaluate_field_potentials_fast(problem, options.tolerance);
    else
        evaluate_field_potentials(problem);
    write_field_potentials(problem, phi_domain);

    write_free_format(console, {});
    write_free_format(report, {});
    report_run_time(clocks, console, report);
    write_free_format(console, {});
    write_free_format(report, {});

    // The outputs are flushed and closed here, in reverse order of opening; a failure to do so
    // still stops the run with a diagnostic.
    return 0;
}

}  // namespace bem2d
