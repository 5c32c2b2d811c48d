// The warnings about field points whose sum of F is not that of the region.
#include "checks/field_point_warnings.h"

#include <vector>

namespace bem2d {

namespace {
// Turns the tallies of field points by winding into at most four warnings, one for each kind with
// a nonzero count. Each gives the first few point numbers, the total and what the printed
// potential means there. The array of first numbers must hold at least the smaller of the count
// and kFirstFew, as that many are copied from it.
std::string named(const std::string& what, std::int64_t count, const std::int32_t* first) {
    std::vector<std::int32_t> few(first, first + (count < std::int64_t(kFirstFew) ? count : std::int64_t(kFirstFew)));
    return name_first_few("field point", "field points", few, count) + (count == 1 ? " lies " : " lie ") + what;
}
}  // namespace

void warn_about_field_points(const FieldPointWinding& w, const std::string& advice, Warnings& warnings) {
    const std::string because = advice.empty() ? "" : " (" + advice + ")";
    // Zero turns marks the open region, where the bodies are the excluded part; this changes the
    // wording and the advice below.
    const bool open_region = w.region_turns == 0.0;
    if (w.outside)
        warn(warnings, named(open_region ? "inside a body, outside the open region" : "outside the region", w.outside,
                             w.first_outside) +
                           because +
                           ": the potential printed there is not the solution's (the formula gives about 0 outside); " +
                           (open_region ? "move them out of the bodies" : "move them inside") + " or remove them");
    if (w.on_boundary)
        warn(warnings, named("on the boundary, on an element or at a node", w.on_boundary, w.first_on_boundary) + because +
                           ": the potential there is not the boundary value (NaN on a node); move them inside");
    if (w.wound_otherwise) {
        // Only the first recorded winding is quoted, for the whole group; it is read inside the
        // test that the count is not zero.
        const double winding = w.first_winding_otherwise[0];
        warn(warnings, named("where the boundary winds " + short_number(winding) + " times around them, not " +
                                 (open_region ? "0 times as in the open region" : "once"),
                             w.wound_otherwise, w.first_wound_otherwise) +
                           because + ": the region must lie to the left of every element");
    }
    // The caller's advice is left out here, and the reader is sent to the geometry warnings
    // instead.
    if (w.undetermined)
        warn(warnings, named("where the angles the elements subtend are NaN", w.undetermined, w.first_undetermined) +
                           ", so nothing tells whether they are inside; see the geometry warnings");
}

}  // namespace bem2d
