// The checks of a deck on small decks, each read as bem2d reads input.dat and checked as
// --check checks it: the warnings each fault must give, and the decks that must stay silent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>

#include "driver/run_sequence.h"
#include "core/warnings.h"
#include "run_harness.h"

namespace bem2d {
namespace {
using namespace testing_support;

// Closed loops through the given nodes in order, every element with the potential 0 prescribed.
std::string loops_deck(const std::vector<std::vector<Point>>& loops, const std::vector<Point>& field = {}) {
    std::vector<Point> nodes;
    std::vector<DeckElement> elements;
    for (const auto& loop : loops) {
        // Deck nodes are numbered from 1 through all the loops, so first shifts a loop's own
        // indices past the nodes already there. The modulus uses the loop's own length m, so its
        // last element returns to its own first node. A three-node loop after a 16-node one has
        // first = 16 and gives the elements (17, 18), (18, 19) and (19, 17), the numbers the
        // expected warnings use.
        const int first = int(nodes.size()), m = int(loop.size());
        for (int k = 0; k < m; ++k) {
            nodes.push_back(loop[k]);
            elements.push_back({first + k + 1, first + (k + 1) % m + 1, 1.0, 0.0});
        }
    }
    return deck_of("checks", nodes, elements, field);
}

// Turns the direction of a loop round and keeps its place and its number of elements. The last
// node becomes the first, so an expected warning that names single elements of a reversed loop has
// to count from the other end.
std::vector<Point> reversed(std::vector<Point> v) {
    std::reverse(v.begin(), v.end());
    return v;
}

// An element of unit_square(4) is 0.25 long. With s = 1e160 it becomes 2.5e159, whose square
// exceeds the largest double, about 1.8e308; with s = 1e-160 the square is about 6e-322, below the
// smallest normal double, about 2.2e-308. The node at the origin stays at (0, 0), which is why 15
// of the 16 nodes are reported as too large.
std::vector<Point> scaled(std::vector<Point> v, double s) {
    for (Point& p : v) p = {p.x * s, p.y * s};
    return v;
}

// Counter-clockwise from the lower left corner, the direction of an outer boundary. The upper
// right corner is the third node, so the squares at (0, 0) and (1, 1) meet in nodes 3 and 5 of one
// deck.
std::vector<Point> square_at(double x, double y) { return {{x, y}, {x + 1, y}, {x + 1, y + 1}, {x, y + 1}}; }

const std::vector<Point> kLShape = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 1}};

// The unit square with its nodes listed in a shuffled order; the elements still run round it.
std::string square_with_nodes_out_of_order() {
    const std::vector<Point> square = unit_square(2);
    const int order[] = {5, 2, 7, 0, 3, 6, 1, 4};  // deck node k holds square node order[k]
    std::vector<Point> nodes(8);
    std::vector<int> deck_number(8);
    for (int k = 0; k < 8; ++k) {
        nodes[k] = square[order[k]];
        // The inverse of order: a square node's index gives its number in the deck. Since order[3]
        // = 0 and order[6] = 1, the square's first element becomes (4, 7) in the deck, and the
        // next one starts at 7 again. If order did not hold each of 0 to 7 once, some entry would
        // stay 0, which is no node number.
        deck_number[order[k]] = k + 1;
    }
    std::vector<DeckElement> elements;
    for (int k = 0; k < 8; ++k) elements.push_back({deck_number[k], deck_number[(k + 1) % 8], 2.0, 0.0});
    return deck_of("shuffled", nodes, elements, {{0.5, 0.5}});
}

std::vector<Point> points_outside(int count) {
    std::vector<Point> v;
    for (int k = 0; k < count; ++k) v.push_back({2.0 + 0.001 * k, -1.0});
    return v;
}

// A hole whose first element runs one rounding inside the outer loop's slanted element: nothing
// crosses, but the midpoint of that first element rounds to where a ray test in doubles puts it
// outside the outer loop.
std::string hole_a_rounding_from_the_outer_loop() {
    const std::vector<Point> outer = {{0.1, 0.0}, {0.7, 0.9}, {-1, 0.9}, {-1, 0}};
    // The first hole element steps by (-0.006, -0.009), parallel to the outer element of slope
    // 1.5, and its y values exceed that line's by only about 1e-16. Shortening the long digits
    // would move it away from the line or across it and lose the case. The third node makes the
    // hole run clockwise, as a hole must, so its direction gives no reason to warn.
    const std::vector<Point> hole = {{0.3670790522567343, 0.40061857838510156},
                                     {0.3610790522567343, 0.39161857838510156}, {0.3, 0.45}};
    return loops_deck({outer, hole}, {{-0.5, 0.5}});
}

struct CheckCase {
    std::string name;
    std::string deck;
    std::vector<std::string> expected;  // each must start or be part of one warning; none: silent
    std::size_t lines = 0;              // when not 0, the number of warning lines
    ProblemOptions options = {};        // an example's, from its file options (--robin, --exterior)
};

std::vector<CheckCase> check_cases() {
    // The square has 16 elements and outer has 32, so a hole made from inner is elements 33 to 48.
    // Both circles run counter-clockwise as built: left so, the boundary winds 1 + 1 = 2 times
    // around a point in the hole, and with reversed(inner) it winds 1 - 1 = 0 times.
    const std::vector<Point> square = unit_square(4), outer = disk_polygon(32, 2.0), inner = disk_polygon(16, 1.0);
    std::vector<CheckCase> cases = {
        {"unit square", loops_deck({square}, {{0.5, 0.5}}), {}},
        {"annulus, hole clockwise", loops_deck({outer, reversed(inner)}, {{1.5, 0.0}, {0.0, -1.5}}), {}},
        {"L-shape", loops_deck({kLShape}, {{0.5, 0.5}, {1.5, 0.5}, {0.5, 1.5}}), {}},
        {"nodes out of order", square_with_nodes_out_of_order(), {}},
        {"separate loops", loops_deck({square_at(0, 0), square_at(2, 0), square_at(0, 3)}, {{0.5, 0.5}, {2.5, 0.5}, {0.5, 3.5}}), {}},
        {"every element reversed", loops_deck({reversed(square)}, {{0.5, 0.5}}),
         {"the loop of elements 1 to 16 runs clockwise, but it is an outer boundary",
          "field point 1 lies where the boundary winds -1 times around them, not once (a loop of the boundary runs "
          "the wrong way, see above)"}},
        {"hole counter-clockwise", loops_deck({outer, inner}, {{1.5, 0.0}, {0.0, 0.0}}),
         {"the loop of elements 33 to 48 runs counter-clockwise, but it is a hole",
          "field point 2 lies where the boundary winds 2 times around them"}},
        {"outer loop clockwise around a clockwise hole", loops_deck({reversed(outer), reversed(inner)}, {{1.5, 0.0}}),
         {"the loop of elements 1 to 32 runs clockwise, but it is an outer boundary"}},
        {"field points outside, across tiles and threads", loops_deck({square}, [] {
             // Point 1 lies inside, so the 1200 outside points are numbers 2 to 1201: five are
             // named and the other 1195 are counted.
             std::vector<Point> v = {{0.5, 0.5}};
             for (Point p : points_outside(1200)) v.push_back(p);
             return v;
         }()),
         {"field points 2, 3, 4, 5, 6 and 1195 more (1200 in all) lie outside the region"}},
        {"field point on a node", loops_deck({square}, {{0.5, 0.5}, {0.0, 0.0}, {0.25, 0.5}}),
         {"field point 2 lies on the boundary, on an element or at a node"}},
        {"zero-length element", loops_deck({{{0, 0}, {0, 0}, {1, 0}, {1, 1}, {0, 1}}}),
         {"element 1 has zero length", "distinct nodes at the same point: nodes 1 and 2 at (0, 0)"}},
        {"loops touching at a node", loops_deck({square_at(0, 0), square_at(1, 1)}),
         {"distinct nodes at the same point: nodes 3 and 5 at (1, 1)"}, 1},
        {"coordinates too large", loops_deck({scaled(square, 1e160)}, {{0.5e160, 0.5e160}}),
         {"elements 1, 2, 3, 4, 5 and 11 more (16 in all) are so long that the square of the length overflows",
          "nodes 2, 3, 4, 5, 6 and 10 more (15 in all) have a coordinate beyond 4e+153",
          "field point 1 has a coordinate beyond 4e+153"}},
        {"coordinates too small", loops_deck({scaled(square, 1e-160)}),
         {"elements 1, 2, 3, 4, 5 and 11 more (16 in all) have zero length (for elements 1, 2, 3, 4, 5 and 11 more "
          "(16 in all) the nodes differ, but by less than 1.5e-154, whose square underflows)"}},
        {"a side missing", deck_of("open", square_at(0, 0), {{1, 2, 1, 0}, {2, 3, 1, 0}, {3, 4, 1, 0}, {4, 3, 1, 0}}, {}),
         {"the boundary is not closed: the chain of elements 1 to 2 runs from node 1 (0, 0) to node 3 (1, 1)",
          "node 3 is the second node of more than one element"}},
        {"figure eight crossing between nodes", loops_deck({{{0, 0}, {2, 2}, {2, 0}, {0, 2}}}),
         {"the boundary crosses itself: elements 1 and 3 cross at (1, 1); its loops must meet nowhere but at shared "
          "nodes"},
         1},
        {"two loops overlapping without a shared node",
         loops_deck({{{0, 0}, {2, 0}, {2, 2}, {0, 2}}, {{1, 1}, {3, 1}, {3, 3}, {1, 3}}}, {{1.5, 1.5}}),
         {"the boundary crosses itself: elements 2 and 5 cross at (2, 1), elements 3 and 8 cross at (1, 2);",
          "field point 1 lies where the boundary winds 2 times around them, not once (the boundary crosses itself, "
          "see above)"},
         2},
        {"a hole across the outer loop", loops_deck({outer, reversed(disk_polygon(16, 1.0, {1.5, 0}))}),
         {"the boundary crosses itself: elements "}, 1},
        {"a node of a hole on the outer loop between its nodes",
         loops_deck({square, {{0.375, 0}, {0.25, 0.3}, {0.5, 0.3}}}),
         {"the boundary crosses itself: elements 2 and 17 touch at (0.375, 0), elements 2 and 19 touch at (0.375, 0);"}, 1},
        {"a side folding back on itself", loops_deck({{{0, 0}, {2, 0}, {1, 0}, {1, 1}, {0, 1}}}),
         {"the boundary crosses itself: elements 1 and 2 overlap from (2, 0), elements 1 and 3 touch at (1, 0);"}, 1},
        {"a star of seven points, every third joined: 14 crossings", loops_deck({[] {
             // Consecutive nodes are 3/7 of a turn apart. Each of the seven sides is crossed by
             // four others, and counting a pair once gives 7 · 4 / 2 = 14, of which five are named
             // and nine counted. The deck has no field points: the loop winds three times around
             // its centre, and a point there would add a second warning line.
             std::vector<Point> star;
             for (int k = 0; k < 7; ++k)
                 star.push_back({std::cos(2 * std::numbers::pi * 3 * k / 7), std::sin(2 * std::numbers::pi * 3 * k / 7)});
             return star;
         }()}),
         {" and 9 more pairs (14 in all); its loops must meet"}, 1},
        {"a hole one rounding inside the outer loop", hole_a_rounding_from_the_outer_loop(), {}},
        {"an island in a hole", loops_deck({outer, reversed(inner), disk_polygon(8, 0.5)}, {{1.5, 0}, {0.1, 0.1}}), {}},
        {"field points on elements and on nodes of straight sides",
         loops_deck({square}, {{0.5, 0.5}, {0.125, 0}, {0.25, 0}, {1, 0.375}, {0.5, 1}, {0.75, 0.25}}),
         {"field points 2, 3, 4 and 5 lie on the boundary, on an element or at a node:"}, 1},
        {"a field point on a slanted element, and one a rounding from it",
         loops_deck({{{0, 0}, {1, 0}, {1, 1}}}, {{0.3, 0.3}, {0.1 + 0.2, 0.3}, {0.7, 0.2}}),
         {"field point 1 lies on the boundary, on an element or at a node:"}, 1},
        {"field points on the boundary, across tiles and threads", loops_deck({square}, [] {
             std::vector<Point> v = {{0.5, 0.5}};
             for (int k = 0; k < 1500; ++k) v.push_back({1.0, k / 1500.0});
             return v;
         }()),
         {"field points 2, 3, 4, 5, 6 and 1495 more (1500 in all) lie on the boundary"}, 1},
        {"a node used twice, another unused",
         deck_of("unused", square_at(0, 0), {{1, 2, 1, 0}, {2, 3, 1, 0}, {3, 1, 1, 0}, {1, 2, 1, 0}}, {}),
         {"node 4 belongs to no element", "node 1 is the first node of more than one element",
          "node 2 is the second node of more than one element"}},
    };
    // Every example deck (the Gmsh example has its drawing, not a deck).
    for (const auto& entry : std::filesystem::directory_iterator(BEM2D_SOURCE_DIR "/examples"))
        if (std::filesystem::exists(entry.path() / "input.dat")) {
            const std::string options = read_file(entry.path() / "options");
            // The options decide which loops are sound: under --exterior a clockwise loop bounds a
            // body, while without it a lone clockwise loop draws a warning. Only these two options
            // are carried over to the check.
            cases.push_back({"example " + entry.path().filename().string(), read_file(entry.path() / "input.dat"), {}, 0,
                             {.robin = options.find("--robin") != std::string::npos,
                              .exterior = options.find("--exterior") != std::string::npos}});
        }
    return cases;
}

TEST(Checks, WarningsOfEachFaultAndSilenceOnSoundDecks) {
    for (const CheckCase& c : check_cases()) {
        SCOPED_TRACE(c.name);
        DeckText deck = DeckText::from_string(c.deck);
        Warnings warnings;
        warnings.stream = nullptr;
        RunOptions check;
        check.check_only = true;
        check.problem = c.options;
        RunPhases phases = one_process_phases();
        RunSetup setup;
        // The setup holds plain pointers, so deck and warnings must live until run_sequence
        // returns. Both are new for each case; shared warnings would carry lines over and upset
        // the expectations of silence and of the line count.
        setup.deck = &deck;
        setup.warnings = &warnings;
        const int status = run_sequence(check, phases, setup);
        std::string all;
        for (const std::string& line : warnings.lines) all += line + "\n";
        // Under check_only the status is itself a result: 0 for a silent deck, 1 when there are
        // warnings.
        EXPECT_EQ(status, c.expected.empty() ? 0 : 1) << all;
        if (c.expected.empty()) {
            EXPECT_TRUE(warnings.lines.empty()) << all;
        }
        // The search runs over the joined lines, so the order of the texts does not matter, and
        // further warnings are accepted unless c.lines fixes their number.
        for (const std::string& text : c.expected) EXPECT_NE(all.find(text), std::string::npos) << text << "\nin\n" << all;
        if (c.lines > 0) {
            EXPECT_EQ(warnings.lines.size(), c.lines) << all;
        }
        // A handful of lines at most, however many items each concerns.
        EXPECT_LE(warnings.lines.size(), 8u) << all;
    }
}

TEST(Checks, NamingTheFirstFew) {
    struct Case {
        std::vector<std::int32_t> first;
        std::int64_t total;
        std::string expected;
    };
    const Case cases[] = {
        {{7}, 1, "node 7"},
        {{3, 9}, 2, "nodes 3 and 9"},
        {{1, 2, 3, 4, 5}, 5, "nodes 1, 2, 3, 4 and 5"},
        {{1, 2, 3, 4, 5}, 6, "nodes 1, 2, 3, 4, 5 and 1 more (6 in all)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // c.first holds only the leading items while c.total counts them all, so the number after
        // the names is the difference: five names out of 6 give "and 1 more". Where the two agree,
        // "and" joins the last name instead, and a total of 1 takes the singular word.
        EXPECT_EQ(name_first_few("node", "nodes", c.first, c.total), c.expected);
    }
}

}  // namespace
}  // namespace bem2d
