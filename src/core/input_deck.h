// Reading the problem deck: the header (title and counts), then the three tables.
#pragma once

#include "core/bem_problem.h"
#include "core/deck_text.h"

namespace bem2d {

// Record 1, the title (its first 80 characters, blank-padded), and record 2: N and M.
void read_deck_header(BemProblem& problem, DeckText& deck);

// The node table, the element table with its boundary conditions, and the field points, into
// arrays already created for N and M. An element that names a node outside 1..N stops the run,
// and so does, under options.robin, a kind-3 element without a transfer coefficient h ≥ 0 after
// its ambient potential on the same line ("number node1 node2 3 u_inf h").
void read_deck_body(BemProblem& problem, DeckText& deck);

// Reads the header, the node table and the element table once ahead of the run, storing nothing,
// so that a fault among them stops the run before any output file is opened: under --robin a
// convection record without its h. The deck is left at its first record again.
void read_element_table_ahead(DeckText& deck, const ProblemOptions& options);

}  // namespace bem2d
