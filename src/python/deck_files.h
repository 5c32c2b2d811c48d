// Decks on disk for the Python module: read by the program's own reader, and written so that
// the program reads back the same doubles.
#pragma once

#include <string>

#include "core/bem_problem.h"
#include "python/problem_input.h"

namespace bem2d {

// The deck at `path`, read as bem2d reads input.dat: the header, the arrays created for its
// counts (the memory checked as a run checks it, without a matrix), the tables. A fault in the
// deck stops the run, through the stop handler, with the program's message.
void read_deck_file(const std::string& path, BemProblem& problem);

// Writes a deck of the problem to `path`: every double in its shortest form that reads back to
// the same value, the title as its first record (at most 80 characters, taken as they stand).
// A failure to write stops the run: "cannot write to PATH: <reason>".
void write_deck_file(const std::string& path, const std::string& title, const ProblemInput& input);

}  // namespace bem2d
