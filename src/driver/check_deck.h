// bem2d --check: the deck's checks alone, with no solve and no output file.
#pragma once

#include "core/bem_problem.h"
#include "core/deck_text.h"
#include "core/warnings.h"

namespace bem2d {

// Reads input.dat, runs the boundary checks and the field-point check (the interior pass with
// zero boundary values, for its sum of F), and returns 0 when nothing was found, 1 when any
// warning was given. Creates no output file and no N × N matrix. The options say what kind 3
// means and which side of the loops the region lies on.
int check_deck_only(const ProblemOptions& options = {});

// The same checks on a deck already open, adding their warnings to warnings.
int check_deck(DeckText& deck, Warnings& warnings, const ProblemOptions& options = {});

}  // namespace bem2d
