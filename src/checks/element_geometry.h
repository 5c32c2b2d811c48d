// Geometry that breaks the integrals: elements of no length, distinct nodes at one point, and
// coordinates whose squared differences overflow or underflow in double precision.
#pragma once

#include <cstdint>
#include <vector>

#include "core/warnings.h"
#include "core/bem_problem.h"

namespace bem2d {

// Beyond this size, squared differences of coordinates can overflow: (2·4e153)²·2 < 1.8e308.
inline constexpr double kLargestSafeCoordinate = 4e153;

struct ElementGeometry {
    FirstFew zero_length;        // elements whose squared length is exactly 0 (1-based)
    FirstFew length_underflows;  // of those, the ones whose nodes differ: the square underflowed
    FirstFew length_overflows;   // elements whose squared length is infinite
    // Pairs of distinct nodes at the same coordinates (1-based), the first few, and their count.
    std::vector<std::pair<std::int32_t, std::int32_t>> coincident_nodes;
    std::int64_t coincident_node_count = 0;
    FirstFew large_nodes, large_field_points;  // a coordinate beyond kLargestSafeCoordinate

    bool any() const { return breaks_integrals() || coincident_node_count > 0; }
    bool breaks_integrals() const {
        return !zero_length.empty() || !length_overflows.empty() || !large_nodes.empty() ||
               !large_field_points.empty();
    }
};

// O(N log N): the coincident nodes are found by sorting the nodes by their coordinates.
ElementGeometry check_element_geometry(const BemProblem& problem);

void warn_about_element_geometry(const BemProblem& problem, const ElementGeometry& geometry, Warnings& warnings);

}  // namespace bem2d
