// Element geometry: the collocation point and the unit normal of every element.
#include <cmath>
#include <cstddef>

#include "bem/boundary_phases.h"
#include "core/free_format.h"

namespace bem2d {

namespace {
// Half the rounding error of the sum a + b, exactly (Knuth's two-sum): the true midpoint
// (a + b)/2 lies this far beyond the rounded one (a + b)·0.5. Zero where the sum overflows.
double midpoint_offset(double a, double b) {
    const double sum = a + b;
    const double b_part = sum - a, a_part = sum - b_part;
    const double error = (a - a_part) + (b - b_part);
    return std::isfinite(error) ? error * 0.5 : 0.0;
}
}  // namespace

void discretise_boundary(BemProblem& p) {
    for (std::size_t i = 0; i < element_count(p); ++i) {
        const std::size_t k1 = std::size_t(p.element_nodes[2 * i] - 1);
        const std::size_t k2 = std::size_t(p.element_nodes[2 * i + 1] - 1);
        const double x1 = p.node_xy[2 * k1], y1 = p.node_xy[2 * k1 + 1];
        const double x2 = p.node_xy[2 * k2], y2 = p.node_xy[2 * k2 + 1];
        p.colloc_xy[2 * i] = (x1 + x2) * 0.5;
        p.colloc_xy[2 * i + 1] = (y1 + y2) * 0.5;
        p.colloc_offset_xy[2 * i] = midpoint_offset(x1, x2);
        p.colloc_offset_xy[2 * i + 1] = midpoint_offset(y1, y2);
        // The right-hand normal (dy, −dx)/L: outward when the elements run counter-clockwise.
        // Divided by L rather than multiplied by 1/L, and 0/0 = NaN for an element of no length.
        const double length = std::sqrt((y2 - y1) * (y2 - y1) + (x1 - x2) * (x1 - x2));
        p.normal_xy[2 * i] = (y2 - y1) / length;
        p.normal_xy[2 * i + 1] = (x1 - x2) / length;
    }
}

void write_collocation_points(const BemProblem& p, RecordOutput& file) {
    for (std::size_t i = 0; i < element_count(p); ++i)
        write_free_format(file, {p.colloc_xy[2 * i], p.colloc_xy[2 * i + 1]});
}

}  // namespace bem2d
