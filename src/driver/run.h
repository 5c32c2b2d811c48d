// One run of the program, from the deck in the working directory to the timing line.
#pragma once

#include "driver/run_options.h"

namespace bem2d {

// Returns the exit status of a complete run (0); a failure stops the process before that.
int run_bem2d(const RunOptions& options = {});

}  // namespace bem2d
