// The warnings about where the field points lie, from what the interior pass recorded.
#pragma once

#include <string>

#include "bem/field_point_winding.h"
#include "core/warnings.h"

namespace bem2d {

// advice: why the points may be outside, from the boundary checks ("" when nothing is known).
void warn_about_field_points(const FieldPointWinding& winding, const std::string& advice, Warnings& warnings);

}  // namespace bem2d
