// Signed areas and nesting of the closed loops.
#include "checks/loop_orientation.h"

#include <algorithm>
#include <cmath>

#include "bem/orientation_sign.h"

namespace bem2d {

namespace {
struct Box {
    double x0, y0, x1, y1;
    bool holds(double x, double y) const { return x0 <= x && x <= x1 && y0 <= y && y <= y1; }
};

double node_x(const BemProblem& p, std::int32_t e, int end) { return p.node_xy[2 * (p.element_nodes[2 * e + end] - 1)]; }
double node_y(const BemProblem& p, std::int32_t e, int end) { return p.node_xy[2 * (p.element_nodes[2 * e + end] - 1) + 1]; }

enum class Where { outside, inside, on };

// Crossing-number test of a point against one loop, exact: the number of its elements that
// cross the horizontal ray to the right of the point, odd inside; a point on an element or a node
// of the loop is neither.
Where locate_in_loop(const BemProblem& p, const BoundaryLoops& loops, std::int32_t loop, double x, double y) {
    bool inside = false;
    for (std::int32_t k = loops.loop_begin[loop]; k < loops.loop_begin[loop + 1]; ++k) {
        const std::int32_t e = loops.loop_elements[k];
        const double x1 = node_x(p, e, 0), y1 = node_y(p, e, 0), x2 = node_x(p, e, 1), y2 = node_y(p, e, 1);
        if (x1 == x && y1 == y) return Where::on;
        if (y1 == y && y2 == y) {
            if (std::min(x1, x2) <= x && x <= std::max(x1, x2)) return Where::on;
            continue;
        }
        if ((y1 > y) == (y2 > y)) continue;
        // The element spans the point's height: the ray meets it when the point lies on the side
        // of it that the ray leaves from, to the left of an element that runs upwards.
        const int side = orientation_sign(x1, y1, x2, y2, x, y);
        if (side == 0) return Where::on;
        if ((side > 0) == (y2 > y1)) inside = !inside;
    }
    return inside ? Where::inside : Where::outside;
}

// Whether `other` encloses `loop`. Loops that do not cross lie each wholly inside or wholly
// outside the other, so any node of the loop that is not on the other tells; only nodes that the
// two share by their coordinates are on both.
bool loop_inside(const BemProblem& p, const BoundaryLoops& loops, std::int32_t loop, std::int32_t other, const Box& box) {
    for (std::int32_t k = loops.loop_begin[loop]; k < loops.loop_begin[loop + 1]; ++k) {
        const std::int32_t e = loops.loop_elements[k];
        const double x = node_x(p, e, 0), y = node_y(p, e, 0);
        if (!box.holds(x, y)) return false;
        const Where where = locate_in_loop(p, loops, other, x, y);
        if (where != Where::on) return where == Where::inside;
    }
    return false;  // every node on the other loop: the same loop twice, warned about as overlapping
}
}  // namespace

LoopOrientation check_loop_orientation(const BemProblem& p, const BoundaryLoops& loops) {
    LoopOrientation o;
    o.exterior = p.options.exterior;
    const std::int32_t count = loops.loop_count();
    std::vector<Box> boxes;
    for (std::int32_t loop = 0; loop < count; ++loop) {
        // Twice the area by the shoelace formula, about the loop's first node so that large
        // offsets of the whole loop cost no digits.
        const std::int32_t first = loops.loop_elements[loops.loop_begin[loop]];
        const double x0 = node_x(p, first, 0), y0 = node_y(p, first, 0);
        double twice_area = 0.0;
        Box box{x0, y0, x0, y0};
        for (std::int32_t k = loops.loop_begin[loop]; k < loops.loop_begin[loop + 1]; ++k) {
            const std::int32_t e = loops.loop_elements[k];
            const double x1 = node_x(p, e, 0), y1 = node_y(p, e, 0), x2 = node_x(p, e, 1), y2 = node_y(p, e, 1);
            twice_area += (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
            box = {std::min(box.x0, x2), std::min(box.y0, y2), std::max(box.x1, x2), std::max(box.y1, y2)};
        }
        o.signed_area.push_back(0.5 * twice_area);
        boxes.push_back(box);
    }
    for (std::int32_t loop = 0; loop < count; ++loop) {
        std::int32_t depth = 0;
        for (std::int32_t other = 0; other < count; ++other)
            if (other != loop && loop_inside(p, loops, loop, other, boxes[other])) ++depth;
        o.depth.push_back(depth);
        const double area = o.signed_area[loop];
        // A NaN or infinite area comes from coordinates out of range, which are warned about apart.
        const bool counter_clockwise = (depth % 2 == 0) != o.exterior;
        if (std::isfinite(area) && !(counter_clockwise ? area > 0.0 : area < 0.0)) o.wrong.push_back(loop);
    }
    return o;
}

void warn_about_loop_orientation(const BoundaryLoops& loops, const LoopOrientation& o, Warnings& warnings) {
    constexpr std::size_t kLoopLines = 3;
    for (std::size_t k = 0; k < o.wrong.size() && k < kLoopLines; ++k) {
        const std::int32_t loop = o.wrong[k];
        const std::int32_t begin = loops.loop_begin[loop], size = loops.loop_begin[loop + 1] - begin;
        // Named by its element numbers in ascending order, so that a loop of consecutive ones reads
        // "elements 33 to 64" whichever way it runs.
        std::vector<std::int32_t> elements(&loops.loop_elements[begin], &loops.loop_elements[begin] + size);
        std::sort(elements.begin(), elements.end());
        const std::string which = "the loop of " + name_elements(elements);
        const bool hole = o.depth[loop] % 2 == 1;
        if (o.signed_area[loop] == 0.0) {
            warn(warnings, which + " encloses no area: remove it or correct its node numbers");
        } else {
            if (o.exterior)
                warn(warnings, which + (hole ? " runs clockwise, but it bounds a cavity inside a body"
                                             : " runs counter-clockwise, but it bounds a body") +
                                   ": under --exterior the region lies outside the loops and to the left of every "
                                   "element (loops round bodies clockwise, round cavities counter-clockwise); swap the "
                                   "two node numbers of each of its elements");
            else
                warn(warnings, which + (hole ? " runs counter-clockwise, but it is a hole (inside another loop)"
                                             : " runs clockwise, but it is an outer boundary") +
                                   ": the region must lie to the left of every element (outer loops counter-clockwise, "
                                   "holes clockwise); swap the two node numbers of each of its elements");
        }
    }
    if (o.wrong.size() > kLoopLines)
        warn(warnings, std::to_string(o.wrong.size()) + " loops in all run the wrong way or enclose no area");
}

}  // namespace bem2d
