// Where the field points lie, from the interior pass: Σ_j F_j at a point is exactly minus the
// number of times the boundary winds around it, to round-off, because each F is the angle under
// which the point sees the element over −2π. −1 inside the region, 0 outside; a point on a node
// sees a fraction of the turn, and one exactly on an element counts as inside or outside.
#pragma once

#include <cstdint>

#include "core/warnings.h"  // kFirstFew: how many points the record names

namespace bem2d {

// How far from −1 a sum may be and still be inside: far above the round-off of a sum of N
// angles, far below the smallest fraction of a turn a point on a node sees.
inline constexpr double kWindingTolerance = 1e-6;

// What the pass recorded: only the points whose sum is not −1, by what the sum says. A plain
// record of fixed arrays, written by one thread for its block of points.
struct FieldPointWinding {
    std::int64_t outside = 0, on_boundary = 0, wound_otherwise = 0, undetermined = 0;
    std::int32_t first_outside[kFirstFew], first_on_boundary[kFirstFew], first_wound_otherwise[kFirstFew],
        first_undetermined[kFirstFew];  // 1-based point numbers
    double first_winding_otherwise[kFirstFew];  // the winding number at those points
};

// Called by the interior pass for a point (0-based) whose sum of F is not −1; out of line, so
// that the pass compiled for several instruction sets shares one copy.
void note_field_point_winding(FieldPointWinding& winding, std::int32_t point, double sum_of_f);

// Appends what a later block of points recorded to the record of the earlier ones.
void append_field_point_winding(FieldPointWinding& total, const FieldPointWinding& later);

// Renumbers what a pass over a share of the points recorded, whose first point is point
// `first` (0-based) of the deck.
void shift_field_point_numbers(FieldPointWinding& winding, std::int32_t first);

}  // namespace bem2d
