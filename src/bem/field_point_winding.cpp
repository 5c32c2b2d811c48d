// Sorting the field points whose sum of F is not that of the region, as the interior passes find them.
#include "bem/field_point_winding.h"

#include <algorithm>
#include <cmath>

namespace bem2d {

namespace {
// The count goes on past the array, so it stays the full total while only the earliest kFirstFew
// numbers are stored.
void keep(std::int64_t& count, std::int32_t* first, std::int32_t number) {
    if (count < std::int64_t(kFirstFew)) first[count] = number;
    ++count;
}

}  // namespace

FieldPointWinding field_point_winding_for(bool exterior) {
    FieldPointWinding w;
    w.region_turns = exterior ? 0.0 : 1.0;
    return w;
}

void note_field_point_winding(FieldPointWinding& w, std::int32_t point, double sum_of_f) {
    // These points are counted by add_field_points_on_boundary, so noting them here too would
    // count them twice. The search relies on the list's ascending order.
    if (std::binary_search(w.on_element, w.on_element + w.on_element_count, point)) return;
    const double turns = -sum_of_f, nearest = std::round(turns);
    // NaN has to be tested first: it fails the tolerance and equality tests below, and would end
    // up as wound otherwise.
    if (std::isnan(turns)) {
        keep(w.undetermined, w.first_undetermined, point + 1);
    } else if (std::fabs(turns - nearest) > kWindingTolerance) {
        keep(w.on_boundary, w.first_on_boundary, point + 1);
    } else if (nearest == w.region_turns - 1.0) {
        // In a bounded region a sum of 0 gives 0 turns, one less than 1, so outside; in an open
        // one a sum of +1 gives -1 turns, one less than 0. A bounded sum of -2 falls to the next
        // branch.
        keep(w.outside, w.first_outside, point + 1);
    } else if (nearest != w.region_turns) {
        // Written before keep, which raises the count used here as the index.
        if (w.wound_otherwise < std::int64_t(kFirstFew)) w.first_winding_otherwise[w.wound_otherwise] = nearest;
        keep(w.wound_otherwise, w.first_wound_otherwise, point + 1);
    }
}

void add_field_points_on_boundary(FieldPointWinding& w, const std::int32_t* points, std::int64_t count) {
    // Both lists are in ascending order and have no point in common: the first few of their
    // union are the first few of a merge.
    const std::int64_t noted = std::min<std::int64_t>(w.on_boundary, kFirstFew);
    // Merged into a separate array, since writing in place could overwrite noted numbers not yet
    // read. The given points are 0-based, the noted ones 1-based, hence the + 1.
    std::int32_t merged[kFirstFew];
    std::int64_t a = 0, b = 0, k = 0;
    for (; k < std::int64_t(kFirstFew) && (a < noted || b < count); ++k)
        merged[k] = b >= count || (a < noted && w.first_on_boundary[a] < points[b] + 1) ? w.first_on_boundary[a++]
                                                                                        : points[b++] + 1;
    std::copy(merged, merged + k, w.first_on_boundary);
    w.on_boundary += count;
}

void append_field_point_winding(FieldPointWinding& total, const FieldPointWinding& later) {
    auto append = [](std::int64_t& count, std::int32_t* first, std::int64_t later_count, const std::int32_t* later_first) {
        for (std::int64_t k = 0; k < later_count && k < std::int64_t(kFirstFew); ++k) {
            if (count < std::int64_t(kFirstFew)) first[count] = later_first[k];
            ++count;
        }
        // The loop counted at most kFirstFew; the rest is added here, so the total grows by
        // exactly later_count.
        if (later_count > std::int64_t(kFirstFew)) count += later_count - std::int64_t(kFirstFew);
    };
    // Must come before the append of wound_otherwise, which moves the position these values are
    // written from.
    for (std::int64_t k = 0; k < later.wound_otherwise && k < std::int64_t(kFirstFew); ++k)
        if (total.wound_otherwise + k < std::int64_t(kFirstFew))
            total.first_winding_otherwise[total.wound_otherwise + k] = later.first_winding_otherwise[k];
    append(total.outside, total.first_outside, later.outside, later.first_outside);
    append(total.on_boundary, total.first_on_boundary, later.on_boundary, later.first_on_boundary);
    append(total.wound_otherwise, total.first_wound_otherwise, later.wound_otherwise, later.first_wound_otherwise);
    append(total.undetermined, total.first_undetermined, later.undetermined, later.first_undetermined);
}

void shift_field_point_numbers(FieldPointWinding& w, std::int32_t first) {
    const auto shift = [first](std::int64_t count, std::int32_t* numbers) {
        // Only filled slots are shifted, as the rest are never set. With first = 100, number 3
        // becomes 103.
        for (std::int64_t k = 0; k < count && k < std::int64_t(kFirstFew); ++k) numbers[k] += first;
    };
    shift(w.outside, w.first_outside);
    shift(w.on_boundary, w.first_on_boundary);
    shift(w.wound_otherwise, w.first_wound_otherwise);
    shift(w.undetermined, w.first_undetermined);
}

}  // namespace bem2d
