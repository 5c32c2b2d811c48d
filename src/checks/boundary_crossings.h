// Elements that cross, touch or overlap between their nodes: the boundary must be made of loops
// that meet nowhere but at shared nodes, or the region it bounds is not what the deck means and
// every value is off. Found with a tree of element boxes (about N log N) and decided by the
// exact orientation test.
#pragma once

#include <cstdint>
#include <vector>

#include "core/bem_problem.h"
#include "core/warnings.h"

namespace bem2d {

enum class Meeting { cross, touch, overlap };

struct ElementMeeting {
    std::int32_t first, second;  // 1-based, first < second
    Meeting how;
    double x, y;  // where they meet (rounded): the crossing point, or the node that touches
};

struct BoundaryCrossings {
    std::vector<ElementMeeting> first;  // the first kFirstFew by element numbers
    std::int64_t total = 0;
    bool any() const { return total > 0; }
};

// How elements e and f (0-based) meet between their nodes, if they do; elements whose nodes lie
// at the same point meet there without counting, unless they overlap along a length.
bool elements_meet(const BemProblem& problem, std::int32_t e, std::int32_t f, ElementMeeting& meeting);

BoundaryCrossings find_boundary_crossings(const BemProblem& problem);

void warn_about_boundary_crossings(const BoundaryCrossings& crossings, Warnings& warnings);

}  // namespace bem2d
