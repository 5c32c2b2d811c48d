#pragma once

#include "core/bem_problem.h"
#include "core/record_output.h"

namespace bem2d {

// The title (80 characters), an empty record, " Total number of elements =" with N, and an
// empty record: each record to the report file first, then to the console.
void write_run_header(const BemProblem& problem, RecordOutput& report, RecordOutput& console);

}  // namespace bem2d
