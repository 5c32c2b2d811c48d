// Where the field points lie, from the interior pass: Σ_j F_j at a point is exactly minus the
// number of times the boundary winds around it, to round-off, because each F is the angle under
// which the point sees the element over −2π. −1 inside a bounded region, 0 outside it; in an
// open region (--exterior, loops clockwise) 0 in the region and +1 inside a body. A point on a
// node sees a fraction of the turn, and one exactly on an element between its nodes counts as
// inside or outside by rounding: the points on an element are found by their geometry apart
// (bem/field_points_on_boundary.h) and recorded as on the boundary whatever their sum.
#pragma once

#include <cstdint>

#include "core/warnings.h"  // kFirstFew: how many points the record names

namespace bem2d {

// How far from −1 a sum may be and still be inside: far above the round-off of a sum of N
// angles, far below the smallest fraction of a turn a point on a node sees.
inline constexpr double kWindingTolerance = 1e-6;

// What the pass recorded: only the points whose sum is not −region_turns, by what the sum says.
// A plain record of fixed arrays, written by one thread for its block of points.
struct FieldPointWinding {
    // How often the boundary winds around a point of the region: 1, or 0 in an open region; set
    // before the pass. A point it winds around one time less lies outside the region.
    double region_turns = 1.0;
    std::int64_t outside = 0, on_boundary = 0, wound_otherwise = 0, undetermined = 0;
    std::int32_t first_outside[kFirstFew], first_on_boundary[kFirstFew], first_wound_otherwise[kFirstFew],
        first_undetermined[kFirstFew];  // 1-based point numbers
    double first_winding_otherwise[kFirstFew];  // the winding number at those points
    // The points known to lie on an element, in ascending order (0-based): their sums are not
    // looked at, and add_field_points_on_boundary counts them as on the boundary.
    const std::int32_t* on_element = nullptr;
    std::int64_t on_element_count = 0;
};

// The record for the region of the problem (bounded, or open under options.exterior).
FieldPointWinding field_point_winding_for(bool exterior);

// Called by the interior pass for a point (0-based) whose sum of F is not −region_turns; out of
// line, so that the pass compiled for several instruction sets shares one copy.
void note_field_point_winding(FieldPointWinding& winding, std::int32_t point, double sum_of_f);

// Adds the points on an element (0-based, ascending, those given to the record's on_element) to
// the points on the boundary, in order of their numbers.
void add_field_points_on_boundary(FieldPointWinding& winding, const std::int32_t* points, std::int64_t count);

// Appends what a later block of points recorded to the record of the earlier ones.
void append_field_point_winding(FieldPointWinding& total, const FieldPointWinding& later);

// Renumbers what a pass over a share of the points recorded, whose first point is point
// `first` (0-based) of the deck.
void shift_field_point_numbers(FieldPointWinding& winding, std::int32_t first);

}  // namespace bem2d
