// The phases of a run that differ between one process and several: the run sequence
// (run_sequence.h) is written once and calls these where a distributed run does its own work.
#pragma once

#include <functional>

#include "bem/boundary_phases.h"
#include "bem/field_point_winding.h"
#include "core/bem_problem.h"
#include "core/record_output.h"
#include "core/warnings.h"
#include "driver/run_options.h"
#include "fast/fast_solve.h"
#include "results/results_phases.h"
#include "results/run_timing.h"

namespace bem2d {

struct RunPhases {
    // This process reads the deck, writes every file and says every warning: the only process
    // of a plain run, process 0 of a distributed one.
    bool root = true;

    // Work of process 0 alone (reading, writing, checking): the others wait for its word, and
    // learn from it whether it went well.
    std::function<void()> begin_root_work = [] {};
    std::function<void()> end_root_work = [] {};
    // Process 0's value of a decision, on every process.
    std::function<int(int)> agree = [](int value) { return value; };

    // After the header: every process learns N and M (and the share of the field points it holds).
    std::function<void(BemProblem&)> share_counts = [](BemProblem&) {};
    // Before any output file is opened: stops the run, touching no file, when the memory the
    // run needs cannot be had (every process looks at its own share).
    std::function<void(const BemProblem&, const RunOptions&)> check_memory;
    // The arrays of the record (and of this process's part of the system).
    std::function<void(BemProblem&, const RunOptions&)> allocate;
    // After the geometry: every process receives the boundary and its field points.
    std::function<void(BemProblem&)> share_deck = [](BemProblem&) {};

    // The boundary system, solved into `solution` on every process; report, console and warnings
    // are those of process 0 (nullptr on the others), which writes the solver records and says
    // what the solve itself finds (the fast solve: a tolerance not reached).
    std::function<SolveStatus(BemProblem&, const RunOptions&, bool estimate_condition, RecordOutput* report,
                              RecordOutput* console, Warnings* warnings)>
        solve;
    // field_phi on process 0 for every field point, and where the points lie; with a gradient
    // (--gradient), also ∇φ on process 0 for every field point.
    std::function<FieldPointWinding(BemProblem&, const RunOptions&, FieldGradient* gradient)> evaluate_field;

    // The timing line on process 0's console and report.
    std::function<void(const RunClocks&, RecordOutput* console, RecordOutput* report)> report_time;
};

// The phases of a run in one process: the dense passes and dgesv, or the fast paths.
RunPhases one_process_phases();

// What the options ask of the fast solve.
FastSolveSettings fast_solve_settings(const RunOptions& options, bool estimate_condition);

}  // namespace bem2d
