// The exact geometry beneath the crossing and on-the-boundary checks: the orientation test against
// integer arithmetic, how two elements meet, and the tree of element boxes against a search of
// every pair.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "bem/boundary_phases.h"
#include "bem/field_points_on_boundary.h"
#include "bem/orientation_sign.h"
#include "checks/boundary_crossings.h"
#include "core/floating_point_mode.h"
#include "fmm/boundary_sums.h"
#include "test_problems.h"

namespace bem2d {
namespace {
using testing_support::Point;

// The sign of the determinant for coordinates in [0.5, 1), from their 53-bit integer multiples
// of 2^−53 in 128-bit integers: each product of differences is below 2^106.
int integer_orientation(Point a, Point b, Point c) {
    auto n = [](double v) { return __int128(std::ldexp(v, 53)); };
    const __int128 det = (n(a.x) - n(c.x)) * (n(b.y) - n(c.y)) - (n(a.y) - n(c.y)) * (n(b.x) - n(c.x));
    return det > 0 ? 1 : det < 0 ? -1 : 0;
}

int sign_of(Point a, Point b, Point c) { return orientation_sign(a.x, a.y, b.x, b.y, c.x, c.y); }

TEST(OrientationSign, ExactNearTheLineAtEveryScale) {
    set_flush_to_zero_mode();  // as in a run: the exact path must not depend on subnormals
    // Points a few units in the last place off the line through a and b, where the rounded
    // determinant is about as large as its error.
    std::mt19937_64 random(21);
    std::uniform_real_distribution<double> unit(0.5, 1.0);
    int decided_by_exact_sum = 0;
    for (int k = 0; k < 20000; ++k) {
        const Point a{unit(random), unit(random)}, b{unit(random), unit(random)};
        const double t = std::uniform_real_distribution<double>(0.0, 1.0)(random);
        Point c{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
        if (!(c.x >= 0.5 && c.x < 1 && c.y >= 0.5 && c.y < 1)) continue;
        for (int step = 0; step < int(random() % 3); ++step) c.y = std::nextafter(c.y, 2.0);
        const int expected = integer_orientation(a, b, c);
        const double rounded = (a.x - c.x) * (b.y - c.y) - (a.y - c.y) * (b.x - c.x);
        decided_by_exact_sum += (rounded > 0) - (rounded < 0) != expected;
        ASSERT_EQ(sign_of(a, b, c), expected) << k;
        // The sign is unchanged by scaling every coordinate by a power of two, down to where
        // the products underflow and up to where they would overflow.
        for (int power : {-1000, -540, -300, 400, 900}) {
            auto s = [&](Point q) { return Point{std::ldexp(q.x, power), std::ldexp(q.y, power)}; };
            ASSERT_EQ(sign_of(s(a), s(b), s(c)), expected) << k << " at 2^" << power;
        }
        // Swapping two points flips the sign.
        ASSERT_EQ(sign_of(b, a, c), -expected);
    }
    EXPECT_GT(decided_by_exact_sum, 0) << "no case where the rounded determinant has the wrong sign";

    struct Case {
        const char* name;
        Point a, b, c;
        int expected;
    };
    const Case cases[] = {
        {"left", {0, 0}, {1, 0}, {0, 1}, 1},
        {"right", {0, 0}, {1, 0}, {0, -1}, -1},
        {"on the line beyond b", {0, 0}, {1, 1}, {3, 3}, 0},
        {"on a line of tenths", {0.1, 0.2}, {0.3, 0.6}, {0.2, 0.4}, orientation_sign(0.1, 0.2, 0.3, 0.6, 0.2, 0.4)},
        {"far from the origin, on the line", {1e15, 1e15}, {1e15 + 2, 1e15 + 2}, {1e15 + 1, 1e15 + 1}, 0},
        {"far from the origin, just off it", {1e15, 1e15}, {1e15 + 2, 1e15 + 2}, {1e15 + 1, 1e15 + 1.125}, 1},
        {"a zero and a subnormal", {0, 0}, {1, 0}, {0.5, 4.9e-324}, 1},
        {"huge and tiny together", {-1e300, 0}, {1e300, 0}, {0, -1e-300}, -1},
        {"not a number", {0, 0}, {1, 0}, {NAN, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sign_of(c.a, c.b, c.c), c.expected);
    }
}

// Loops through the points, each element from point k to point k + 1 of its loop, the
// potential prescribed on every element.
BemProblem loops_problem(const std::vector<std::vector<Point>>& loops, const std::vector<Point>& field = {}) {
    return testing_support::loops_problem(
        loops, [](std::int32_t, Point, Point) { return testing_support::BoundaryCondition{kPotentialPrescribed, 0.0}; },
        field);
}

TEST(ElementsMeet, EachWayTwoElementsCanMeet) {
    struct Case {
        const char* name;
        std::vector<std::vector<Point>> loops;
        bool meet;
        Meeting how;
        Point at;
    };
    // The pair asked about: the first two elements of one loop, or the first of each of two.
    const Case cases[] = {
        {"neighbours at an angle", {{{0, 0}, {1, 0}, {1, 1}}}, false, {}, {}},
        {"neighbours on one line", {{{0, 0}, {1, 0}, {2, 0}, {1, 1}}}, false, {}, {}},
        {"neighbours folding back", {{{0, 0}, {2, 0}, {1, 0}, {1, 1}}}, true, Meeting::overlap, {2, 0}},
        {"crossing between their nodes", {{{0, 0}, {2, 2}}, {{2, 0}, {0, 2}}}, true, Meeting::cross, {1, 1}},
        {"a node on the other between its nodes", {{{0, 0}, {2, 0}}, {{1, 0}, {1, 1}}}, true, Meeting::touch, {1, 0}},
        {"on one line, overlapping", {{{0, 0}, {2, 0}}, {{3, 0}, {1, 0}}}, true, Meeting::overlap, {1, 0}},
        {"on one line, apart", {{{0, 0}, {1, 0}}, {{3, 0}, {2, 0}}}, false, {}, {}},
        {"distinct nodes at one point", {{{0, 0}, {1, 0}}, {{1, 0}, {2, 1}}}, false, {}, {}},
        {"the same ends under other node numbers", {{{0, 0}, {1, 0}}, {{1, 0}, {0, 0}}}, true, Meeting::overlap, {0, 0}},
        {"parallel", {{{0, 0}, {1, 0}}, {{0, 1e-300}, {1, 1e-300}}}, false, {}, {}},
        // 0.1 + 0.2 is not 0.3 in doubles: the second element's node is not on the first one.
        {"a node one rounding off the other", {{{0, 0}, {0.3, 0.3}}, {{0.1 + 0.2, 0.3}, {0.3, 1}}}, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BemProblem p = loops_problem(c.loops);
        const std::int32_t other = c.loops.size() > 1 ? std::int32_t(c.loops[0].size()) : 1;
        ElementMeeting m{};
        ASSERT_EQ(elements_meet(p, other, 0, m), c.meet);
        if (!c.meet) continue;
        EXPECT_EQ(m.first, 1);
        EXPECT_EQ(m.second, other + 1);
        EXPECT_EQ(int(m.how), int(c.how));
        EXPECT_NEAR(m.x, c.at.x, 1e-12);
        EXPECT_NEAR(m.y, c.at.y, 1e-12);
    }
}

// Random short elements and points, some of them on elements: what the tree finds, and what the
// fast sums' near field finds, is what a test of every pair finds.
TEST(ElementBoxTree, FindsWhatEveryPairFinds) {
    std::mt19937_64 random(4);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Short elements, and long ones whose boxes reach so much of the grid of cells that the
    // search does without it.
    struct Case {
        int n;
        double length;
    };
    for (const Case c : {Case{1, 0.1}, Case{3, 0.1}, Case{7, 0.1}, Case{100, 0.1}, Case{1000, 0.1}, Case{50, 1.0}}) {
        const int n = c.n;
        SCOPED_TRACE(testing::Message() << n << " elements of length up to " << c.length);
        std::vector<Point> ends;
        for (int k = 0; k < n; ++k) {
            if (c.length > 0.5) {  // from side to side
                ends.push_back({0.0, unit(random)});
                ends.push_back({1.0, unit(random)});
                continue;
            }
            const Point a{unit(random), unit(random)};
            ends.push_back(a);
            ends.push_back({a.x + c.length * (unit(random) - 0.5), a.y + c.length * (unit(random) - 0.5)});
        }
        std::vector<Point> field;
        for (int k = 0; k < 300; ++k) {
            const Point a = ends[2 * (k % n)], b = ends[2 * (k % n) + 1];
            // Half the points on an element (its midpoint when that is exact, else a node), half anywhere.
            field.push_back(k % 2 ? Point{unit(random), unit(random)} : k % 4 ? a : Point{0.5 * (a.x + b.x), 0.5 * (a.y + b.y)});
        }
        std::vector<std::vector<Point>> loops;
        for (int k = 0; k < n; ++k) loops.push_back({ends[2 * k], ends[2 * k + 1]});
        // Each pair of points makes a loop of two elements there and back: elements 2k and 2k + 1.
        const BemProblem p = loops_problem(loops, field);
        const ElementBoxTree tree = build_element_box_tree(p);
        EXPECT_EQ(tree.grid_size == 0, c.length > 0.5);
        std::set<std::pair<int, int>> by_tree, by_all;
        for_each_pair_of_meeting_boxes(tree, [&](std::int32_t e, std::int32_t f) {
            ElementMeeting m;
            if (elements_meet(p, e, f, m)) {
                EXPECT_TRUE(by_tree.insert({m.first, m.second}).second);
            }
        });
        for (int e = 0; e < p.n_elements; ++e)
            for (int f = e + 1; f < p.n_elements; ++f) {
                ElementMeeting m;
                if (elements_meet(p, e, f, m)) by_all.insert({m.first, m.second});
            }
        EXPECT_EQ(by_tree, by_all);
        if (n >= 100) {
            EXPECT_FALSE(by_all.empty());
        }
        std::vector<std::int32_t> on_tree, on_all;
        find_field_points_on_boundary(p, tree, 0, p.n_field_points, on_tree);
        for (int i = 0; i < p.n_field_points; ++i)
            for (int e = 0; e < p.n_elements; ++e)
                if (point_on_element(p, e, field[std::size_t(i)].x, field[std::size_t(i)].y)) {
                    on_all.push_back(i);
                    break;
                }
        EXPECT_EQ(on_tree, on_all);
        EXPECT_GE(on_all.size(), 75u);  // the nodes at least
        // The fast sums' near field sees the same points.
        const BoundarySumsPlanPtr plan =
            plan_boundary_sums(p, p.field_xy.data(), p.n_field_points, TargetKind::field_points, 1e-6);
        EXPECT_EQ(targets_on_elements(*plan, p), on_all);
    }
}

}  // namespace
}  // namespace bem2d
