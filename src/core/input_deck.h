// Reading the problem deck: the header (title and counts), then the three tables.
#pragma once

#include "core/bem_problem.h"
#include "core/deck_text.h"

namespace bem2d {

// Record 1, the title (its first 80 characters, blank-padded), and record 2: N and M.
void read_deck_header(BemProblem& problem, DeckText& deck);

// The node table, the element table with its boundary conditions, and the field points, into
// arrays already created for N and M. An element that names a node outside 1..N stops the run.
void read_deck_body(BemProblem& problem, DeckText& deck);

}  // namespace bem2d
