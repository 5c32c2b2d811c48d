// The distributed run driver: the phases of bem2d in their order, process 0 reading the deck
// and writing every file, every process holding its blocks of the system.
#include "mpi/mpi_run.h"

#include <mpi.h>

#include <optional>

#include "bem/boundary_phases.h"
#include "core/bem_problem.h"
#include "core/deck_text.h"
#include "core/floating_point_mode.h"
#include "core/input_deck.h"
#include "core/record_output.h"
#include "driver/run_header.h"
#include "mpi/distributed_phases.h"
#include "mpi/distributed_stop.h"
#include "mpi/process_grid.h"
#include "mpi/process_threads.h"
#include "mpi/scalapack.h"
#include "results/results_phases.h"
#include "results/run_timing.h"

namespace bem2d {
namespace {
// Process 0's files, opened in bem2d's order: the deck must exist before any output is touched.
struct RunFiles {
    DeckText deck;
    RecordOutput report, phi_boundary, xy, phi_domain, console;
};
}  // namespace

int run_bem2d_mpi() {
    stop_every_process_on_failure();
    const ProcessGrid grid = make_process_grid();
    const bool root = grid.rank == 0;
    set_process_threads();
    set_flush_to_zero_mode();
#pragma omp parallel
    set_flush_to_zero_mode();

    BemProblem problem;
    DistributedSystem system;
    std::optional<RunFiles> files;

    // Process 0 alone: the files, the header. The others wait for its word.
    enter_stage(RunStage::root_alone);
    if (root) {
        DeckText deck = DeckText::open("input.dat");
        files.emplace(RunFiles{std::move(deck), RecordOutput::open_file("output.dat"),
                               RecordOutput::open_file("phi_boundary.plt"), RecordOutput::open_file("xy.plt"),
                               RecordOutput::open_file("phi_domain.plt"), RecordOutput::console()});
    }
    const double cpu_start = start_clocks().cpu_start;
    if (root) {
        read_deck_header(problem, files->deck);
        write_run_header(problem, files->report, files->console);
    }
    pass_root_stage();
    const std::int32_t m = share_counts(problem, grid);

    // Every process creates its blocks of the matrix and the arrays of its part of the run.
    enter_stage(RunStage::allocating);
    const std::string failure = allocate_distributed_system(system, problem.n_elements, grid);
    if (failure.empty()) allocate_problem_arrays(problem, MatrixStorage::elsewhere);
    finish_allocating(failure);

    // Process 0 alone again: the body of the deck and the geometry.
    enter_stage(RunStage::root_alone);
    if (root) {
        read_deck_body(problem, files->deck);
        discretise_boundary(problem);
        write_collocation_points(problem, files->xy);
    }
    pass_root_stage();
    enter_stage(RunStage::together);
    share_deck(problem, m, grid);

    RecordOutput* report = root ? &files->report : nullptr;
    RecordOutput* console = root ? &files->console : nullptr;
    assemble_distributed_rhs(problem, system, grid);
    assemble_distributed_matrix(problem, system);
    solve_distributed_system(problem, system, grid, report, console);
    if (root) write_boundary_solution(problem, files->report, files->phi_boundary);

    evaluate_field_shares(problem, m, grid);
    if (root) write_field_potentials(problem, files->phi_domain);

    report_distributed_run_time(cpu_start, console, report);
    // The outputs are flushed and closed here, while a failure can still stop every process.
    files.reset();
    Cblacs_gridexit(grid.context);
    return 0;
}

}  // namespace bem2d
