// The field points that lie exactly on an element, between its nodes or on one of them: there
// the potential is no boundary value (NaN on a node), and the sum of F cannot tell them, as a
// point between the nodes sees half a turn from its element and counts as inside or outside by
// the rounding of its distance from the element's line.
#pragma once

#include <cstdint>
#include <vector>

#include "bem/element_box_tree.h"
#include "core/bem_problem.h"

namespace bem2d {

// Whether (x, y) lies on element e (0-based) or one of its nodes, exactly.
bool point_on_element(const BemProblem& problem, std::int32_t element, double x, double y);

// Appends to `found` the field points begin..end−1 (0-based) that lie on an element, in order.
void find_field_points_on_boundary(const BemProblem& problem, const ElementBoxTree& tree, std::int32_t begin,
                                   std::int32_t end, std::vector<std::int32_t>& found);

}  // namespace bem2d
