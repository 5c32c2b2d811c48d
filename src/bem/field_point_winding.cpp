// Sorting the field points whose sum of F is not −1, as the interior passes find them.
#include "bem/field_point_winding.h"

#include <cmath>

namespace bem2d {

namespace {
void keep(std::int64_t& count, std::int32_t* first, std::int32_t number) {
    if (count < std::int64_t(kFirstFew)) first[count] = number;
    ++count;
}

}  // namespace

void note_field_point_winding(FieldPointWinding& w, std::int32_t point, double sum_of_f) {
    const double turns = -sum_of_f, nearest = std::round(turns);
    if (std::isnan(turns)) {
        keep(w.undetermined, w.first_undetermined, point + 1);
    } else if (std::fabs(turns - nearest) > kWindingTolerance) {
        keep(w.on_boundary, w.first_on_boundary, point + 1);
    } else if (nearest == 0.0) {
        keep(w.outside, w.first_outside, point + 1);
    } else if (nearest != 1.0) {
        if (w.wound_otherwise < std::int64_t(kFirstFew)) w.first_winding_otherwise[w.wound_otherwise] = nearest;
        keep(w.wound_otherwise, w.first_wound_otherwise, point + 1);
    }
}

void append_field_point_winding(FieldPointWinding& total, const FieldPointWinding& later) {
    auto append = [](std::int64_t& count, std::int32_t* first, std::int64_t later_count, const std::int32_t* later_first) {
        for (std::int64_t k = 0; k < later_count && k < std::int64_t(kFirstFew); ++k) {
            if (count < std::int64_t(kFirstFew)) first[count] = later_first[k];
            ++count;
        }
        if (later_count > std::int64_t(kFirstFew)) count += later_count - std::int64_t(kFirstFew);
    };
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
        for (std::int64_t k = 0; k < count && k < std::int64_t(kFirstFew); ++k) numbers[k] += first;
    };
    shift(w.outside, w.first_outside);
    shift(w.on_boundary, w.first_on_boundary);
    shift(w.wound_otherwise, w.first_wound_otherwise);
    shift(w.undetermined, w.first_undetermined);
}

}  // namespace bem2d
