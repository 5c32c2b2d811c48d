// Pairs of elements that meet between their nodes.
#include "checks/boundary_crossings.h"

#include <algorithm>
#include <utility>

#include "bem/element_box_tree.h"
#include "bem/orientation_sign.h"

namespace bem2d {
namespace {

struct Point {
    double x, y;
    bool operator==(const Point&) const = default;
};

struct Segment {
    Point a, b;
};

Segment segment_of(const BemProblem& p, std::int32_t e) {
    const std::size_t a = std::size_t(p.element_nodes[2 * std::size_t(e)] - 1);
    const std::size_t b = std::size_t(p.element_nodes[2 * std::size_t(e) + 1] - 1);
    return {{p.node_xy[2 * a], p.node_xy[2 * a + 1]}, {p.node_xy[2 * b], p.node_xy[2 * b + 1]}};
}

int orientation(Point a, Point b, Point c) { return orientation_sign(a.x, a.y, b.x, b.y, c.x, c.y); }

// For c on the line through a and b: whether it lies strictly between them.
bool strictly_between(Point a, Point b, Point c) {
    if (a.x != b.x) return std::min(a.x, b.x) < c.x && c.x < std::max(a.x, b.x);
    return std::min(a.y, b.y) < c.y && c.y < std::max(a.y, b.y);
}

// Along a line through p: whether x and y lie on the same side of p (all three on the line).
bool same_side(Point p, Point x, Point y) {
    if (x.x != p.x || y.x != p.x) return (x.x > p.x) == (y.x > p.x) && x.x != p.x && y.x != p.x;
    return (x.y > p.y) == (y.y > p.y);
}

}  // namespace

bool elements_meet(const BemProblem& p, std::int32_t e, std::int32_t f, ElementMeeting& m) {
    if (e > f) std::swap(e, f);  // the same answer, and the same point named, either way round
    const Segment s = segment_of(p, e), t = segment_of(p, f);
    // An element of no length is warned about apart; it meets nothing here.
    if (s.a == s.b || t.a == t.b) return false;
    // Two elements on the same two nodes make a loop of no area or break the rule of the nodes,
    // which the loop checks name.
    const std::int32_t* en = &p.element_nodes[2 * std::size_t(e)];
    const std::int32_t* fn = &p.element_nodes[2 * std::size_t(f)];
    if ((en[0] == fn[0] && en[1] == fn[1]) || (en[0] == fn[1] && en[1] == fn[0])) return false;
    m.first = e + 1;
    m.second = f + 1;
    const bool aa = s.a == t.a, ab = s.a == t.b, ba = s.b == t.a, bb = s.b == t.b;
    if ((aa && bb) || (ab && ba)) {
        m.how = Meeting::overlap;
        m.x = s.a.x, m.y = s.a.y;
        return true;
    }
    if (aa || ab || ba || bb) {
        // One end in common: they meet elsewhere only if they run along one line on one side of it.
        const Point shared = aa || ab ? s.a : s.b, x = aa || ab ? s.b : s.a, y = aa || ba ? t.b : t.a;
        if (orientation(shared, x, y) != 0 || !same_side(shared, x, y)) return false;
        m.how = Meeting::overlap;
        m.x = shared.x, m.y = shared.y;
        return true;
    }
    const int o1 = orientation(s.a, s.b, t.a), o2 = orientation(s.a, s.b, t.b);
    const int o3 = orientation(t.a, t.b, s.a), o4 = orientation(t.a, t.b, s.b);
    if (o1 == 0 && o2 == 0) {
        // On one line: they overlap where their spans along it do.
        const bool by_x = s.a.x != s.b.x;
        auto along = [&](Point q) { return by_x ? q.x : q.y; };
        const double lo = std::max(std::min(along(s.a), along(s.b)), std::min(along(t.a), along(t.b)));
        const double hi = std::min(std::max(along(s.a), along(s.b)), std::max(along(t.a), along(t.b)));
        if (!(lo < hi)) return false;
        m.how = Meeting::overlap;
        const Point inner = strictly_between(s.a, s.b, t.a) ? t.a : strictly_between(s.a, s.b, t.b) ? t.b : s.a;
        m.x = inner.x, m.y = inner.y;
        return true;
    }
    if (o1 * o2 < 0 && o3 * o4 < 0) {
        m.how = Meeting::cross;
        // Where they cross, for the message only.
        const double dx = s.b.x - s.a.x, dy = s.b.y - s.a.y, ex = t.b.x - t.a.x, ey = t.b.y - t.a.y;
        const double r = ((t.a.x - s.a.x) * ey - (t.a.y - s.a.y) * ex) / (dx * ey - dy * ex);
        m.x = s.a.x + r * dx, m.y = s.a.y + r * dy;
        return true;
    }
    // A node of one on the other between its nodes (the ends are distinct points here).
    const Point touching[4] = {t.a, t.b, s.a, s.b};
    const bool on[4] = {o1 == 0 && strictly_between(s.a, s.b, t.a), o2 == 0 && strictly_between(s.a, s.b, t.b),
                        o3 == 0 && strictly_between(t.a, t.b, s.a), o4 == 0 && strictly_between(t.a, t.b, s.b)};
    for (int k = 0; k < 4; ++k)
        if (on[k]) {
            m.how = Meeting::touch;
            m.x = touching[k].x, m.y = touching[k].y;
            return true;
        }
    return false;
}

BoundaryCrossings find_boundary_crossings(const BemProblem& p) {
    BoundaryCrossings c;
    const ElementBoxTree tree = build_element_box_tree(p);
    auto earlier = [](const ElementMeeting& a, const ElementMeeting& b) {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    };
    for_each_pair_of_meeting_boxes(tree, [&](std::int32_t e, std::int32_t f) {
        ElementMeeting m;
        if (!elements_meet(p, e, f, m)) return;
        ++c.total;
        // Keep the first few by element numbers, whatever order the tree finds them in.
        if (c.first.size() == kFirstFew && !earlier(m, c.first.back())) return;
        c.first.insert(std::upper_bound(c.first.begin(), c.first.end(), m, earlier), m);
        if (c.first.size() > kFirstFew) c.first.pop_back();
    });
    return c;
}

void warn_about_boundary_crossings(const BoundaryCrossings& c, Warnings& warnings) {
    if (!c.any()) return;
    std::string pairs;
    for (std::size_t k = 0; k < c.first.size(); ++k) {
        const ElementMeeting& m = c.first[k];
        const char* how = m.how == Meeting::cross ? " cross at " : m.how == Meeting::touch ? " touch at " : " overlap from ";
        pairs += (k ? ", " : "") + std::string("elements ") + std::to_string(m.first) + " and " +
                 std::to_string(m.second) + how + "(" + short_number(m.x) + ", " + short_number(m.y) + ")";
    }
    const std::int64_t rest = c.total - std::int64_t(c.first.size());
    if (rest > 0) pairs += " and " + std::to_string(rest) + " more pairs (" + std::to_string(c.total) + " in all)";
    warn(warnings, "the boundary crosses itself: " + pairs +
                       "; its loops must meet nowhere but at shared nodes, or the region is not the one meant and "
                       "every value is off: move the nodes or correct the node numbers of these elements");
}

}  // namespace bem2d
