// The run: the phases in their fixed order, written once for bem2d, bem2d --check and
// bem2d-mpi; what differs between one process and several comes in through RunPhases.
#pragma once

#include <functional>

#include "checks/boundary_checks.h"
#include "core/deck_text.h"
#include "core/warnings.h"
#include "driver/run_options.h"
#include "driver/run_phases.h"

namespace bem2d {

// What belongs to the process rather than to the run, done once before it by the program's
// entry: the standard streams held open, the signal handlers, the floating-point mode, and on
// the process that writes the files the lock on the working folder.
void prepare_run_process(bool root);

// What a run leaves, for a caller that keeps it (the Python module evaluates more points on it).
struct RunRecord {
    BemProblem problem;
    BoundaryFindings boundary;  // what the checks found
    SolveStatus solve;
    FieldGradient gradient;     // at the field points, under --gradient
};

// For callers that run the sequence inside their own process (tests, the Python module): the
// deck from memory in place of "input.dat", or the problem from arrays in place of a deck; the
// records kept from the files; the warnings kept in a record of their own; the checks left out
// (to compare what a run writes with and without them); the record of the run kept.
struct RunSetup {
    DeckText* deck = nullptr;
    // The problem from arrays: its counts (and options) into the record, then, once its arrays
    // are created, its tables, as the deck's header and body are read.
    std::function<void(BemProblem&)> counts, tables;
    bool files = true;  // false: no output file is opened and no console record written
    Warnings* warnings = nullptr;
    bool checks = true;
    RunRecord* keep = nullptr;
};

// Runs the deck of the working folder and returns the exit status: 0 after a complete run;
// with --check, 0 when the checks found nothing and 1 when they warned. A failure stops the
// process before that.
int run_sequence(const RunOptions& options, RunPhases& phases, const RunSetup& setup = {});

}  // namespace bem2d
