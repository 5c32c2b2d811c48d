// What the command line asks of a run. With no arguments a run is exactly the plain batch run:
// every option is an addition to it.
#pragma once

#include "core/problem_options.h"

namespace bem2d {

struct RunOptions {
    bool check_only = false;   // --check: read the deck and report the checks, write no file
    bool fast = false;         // --fast: the fast multipole paths in place of the dense passes
    // --tolerance: relative accuracy asked of the fast paths; 0 leaves it the fast path's default
    // (fast/fast_tolerance.h).
    double tolerance = 0.0;
    // --preconditioner-tolerance: of the fast solve's compressed inverse; 0 leaves it the
    // fast solve's own choice.
    double preconditioner_tolerance = 0.0;
    // --robin, --exterior and --net-flux: what the problem record makes of the deck.
    ProblemOptions problem;
    bool gradient = false;     // --gradient: ∂u/∂x and ∂u/∂y at every field point, into grad_domain.plt
};

// Which program reads them: the options are the same, the usage line and the name differ.
enum class Program { bem2d, bem2d_mpi };

// Reads the options, GNU style. --help and --version print to standard output and end the
// process with status 0; an unknown option or a bad value prints a usage line on standard error
// and ends it with status 2. With speaks false nothing is printed, the status is the same: the
// processes of a distributed run other than process 0.
RunOptions parse_run_options(int argc, char** argv, Program program = Program::bem2d, bool speaks = true);

}  // namespace bem2d
