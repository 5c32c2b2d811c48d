// The phases of a run on every process of an MPI job: process 0 reads the deck and writes every
// file; the dense system is spread over the processes in blocks and solved by ScaLAPACK, or under
// --fast solved by process 0 on its threads; the field points are shared out.
#include "driver/distributed_run_phases.h"

#include <mpi.h>
#include <omp.h>
#include <sched.h>

#include <algorithm>
#include <memory>
#include <string>

#include "core/memory_check.h"
#include "fast/fast_phases.h"
#include "fast/fast_tolerance.h"
#include "mpi/distributed_phases.h"
#include "mpi/distributed_stop.h"
#include "results/results_phases.h"

namespace bem2d {
namespace {
struct DistributedRun {
    ProcessGrid grid;
    DistributedSystem system;
    std::int32_t m = 0;  // the deck's field points; each process holds its share
};

FieldPointWinding dense_share(BemProblem& share, double, FieldGradient* gradient) {
    return evaluate_field_potentials(share, gradient);
}
FieldPointWinding fast_share(BemProblem& share, double tolerance, FieldGradient* gradient) {
    return evaluate_field_potentials_fast(share, tolerance, gradient);
}

// What this process takes: under --fast the record's arrays and the fast path's own (process 0
// solves, every process evaluates its field points), else its blocks of the system besides.
std::size_t process_bytes(const BemProblem& problem, const RunOptions& options, const DistributedRun& run) {
    const std::size_t gradient = options.gradient ? field_gradient_bytes(problem) : 0;
    if (options.fast) {
        const std::int32_t n = run.grid.rank == 0 ? problem.n_elements : 0;
        return run_memory_bytes(problem, MatrixStorage::none,
                                fast_path_bytes_at_least(n, problem.n_field_points, options.tolerance) + gradient);
    }
    return run_memory_bytes(problem, MatrixStorage::elsewhere,
                            distributed_system_bytes(std::int32_t(system_order(problem)), run.grid) + gradient);
}

// Process 0 runs the fast solve with every core it may run on, while the others wait for the
// solution; their passes keep their share of the cores.
SolveStatus solve_fast_on_root(BemProblem& problem, const RunOptions& options, bool estimate_condition,
                               RecordOutput* report, RecordOutput* console, Warnings* warnings) {
    SolveStatus status;
    if (report) {
        const int pass_threads = omp_get_max_threads();
        cpu_set_t set;
        if (!std::getenv("OMP_NUM_THREADS") && sched_getaffinity(0, sizeof set, &set) == 0)
            omp_set_num_threads(std::max(1, CPU_COUNT(&set)));
        status = status_for_warnings(solve_boundary_system_fast(problem, fast_solve_settings(options, estimate_condition),
                                                                *report, *console, *warnings));
        omp_set_num_threads(pass_threads);
    }
    share_solution(problem);
    return status;
}
}  // namespace

RunPhases distributed_run_phases(const ProcessGrid& grid) {
    const auto run = std::make_shared<DistributedRun>();
    run->grid = grid;
    RunPhases phases;
    phases.root = run->grid.rank == 0;
    phases.begin_root_work = [] { enter_stage(RunStage::root_alone); };
    phases.end_root_work = [] {
        pass_root_stage();
        enter_stage(RunStage::together);
    };
    phases.agree = [](int value) {
        MPI_Bcast(&value, 1, MPI_INT, 0, MPI_COMM_WORLD);
        return value;
    };
    phases.share_counts = [run](BemProblem& problem) { run->m = share_counts(problem, run->grid); };
    phases.check_memory = [run](const BemProblem& problem, const RunOptions& options) {
        enter_stage(RunStage::allocating);
        finish_allocating(memory_shortfall(process_bytes(problem, options, *run)));
    };
    phases.allocate = [run](BemProblem& problem, const RunOptions& options) {
        enter_stage(RunStage::allocating);
        std::string failure;
        if (!options.fast)
            failure = allocate_distributed_system(run->system, std::int32_t(system_order(problem)), run->grid);
        if (failure.empty())
            allocate_problem_arrays(problem, options.fast ? MatrixStorage::none : MatrixStorage::elsewhere,
                                    MemoryPreflight::unchecked);
        finish_allocating(failure);
    };
    phases.share_deck = [run](BemProblem& problem) { share_deck(problem, run->m, run->grid); };
    phases.solve = [run](BemProblem& problem, const RunOptions& options, bool estimate_condition, RecordOutput* report,
                         RecordOutput* console, Warnings* warnings) {
        if (options.fast) return solve_fast_on_root(problem, options, estimate_condition, report, console, warnings);
        assemble_distributed_rhs(problem, run->system, run->grid);
        assemble_distributed_matrix(problem, run->system);
        return solve_distributed_system(problem, run->system, run->grid, report, console, estimate_condition);
    };
    phases.evaluate_field = [run](BemProblem& problem, const RunOptions& options, FieldGradient* gradient) {
        return evaluate_field_shares(problem, run->m, run->grid, options.fast ? fast_share : dense_share,
                                     fast_interior_tolerance(options.tolerance), gradient);
    };
    phases.report_time = [](const RunClocks& clocks, RecordOutput* console, RecordOutput* report) {
        report_distributed_run_time(clocks.cpu_start, console, report);
    };
    return phases;
}

}  // namespace bem2d
