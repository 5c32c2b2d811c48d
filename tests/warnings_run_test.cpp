// Whole runs of bem2d on decks that must give warnings: the line on standard error, and that
// standard output and every output file are byte for byte what the run sequence writes with
// every check left out (run here in process); --check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include <fcntl.h>
#include <unistd.h>

#include "core/deck_text.h"
#include "driver/run_sequence.h"
#include "run_harness.h"

namespace bem2d {
namespace {
using namespace testing_support;

// The records of a report or console without the timing line, which differs between runs.
std::vector<std::string> without_timing(const std::string& contents) {
    std::vector<std::string> kept;
    for (const std::string& r : records_of(contents))
        if (r.find("Total CPU time, wall-clock time used") == std::string::npos) kept.push_back(r);
    return kept;
}

// The program's own run sequence, in this process, with every check left out: what a run writes
// when no check runs at all. Standard output goes to the file "console" of the folder.
void plain_run(const std::string& deck_text, const std::filesystem::path& folder) {
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    const int saved_stdout = ::dup(STDOUT_FILENO);
    const int console = ::open("console", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(console, 0);
    ::dup2(console, STDOUT_FILENO);
    ::close(console);
    DeckText deck = DeckText::from_string(deck_text);
    RunPhases phases = one_process_phases();
    RunSetup without_checks;
    without_checks.deck = &deck;
    without_checks.checks = false;
    EXPECT_EQ(run_sequence(RunOptions{}, phases, without_checks), 0);
    ::dup2(saved_stdout, STDOUT_FILENO);
    ::close(saved_stdout);
    std::filesystem::current_path(here);
}

std::string closed_loop_deck(const std::vector<Point>& nodes, double kind, const std::vector<Point>& field,
                             bool clockwise = false) {
    std::vector<DeckElement> elements;
    const int n = int(nodes.size());
    for (int k = 0; k < n; ++k) {
        const int a = k + 1, b = (k + 1) % n + 1;
        const Point mid = {(nodes[k].x + nodes[b - 1].x) / 2, (nodes[k].y + nodes[b - 1].y) / 2};
        // u = x on potential elements, zero flux elsewhere: any values do for these runs
        elements.push_back(clockwise ? DeckElement{b, a, kind, mid.x} : DeckElement{a, b, kind, mid.x});
    }
    return deck_of("warnings", nodes, elements, field);
}

// An annulus whose hole runs counter-clockwise like its outer loop: potential outside, flux inside.
std::string annulus_with_hole_counter_clockwise() {
    std::vector<Point> nodes = disk_polygon(32, 2.0);
    const std::vector<Point> hole = disk_polygon(16, 1.0);
    nodes.insert(nodes.end(), hole.begin(), hole.end());
    std::vector<DeckElement> elements;
    for (int k = 0; k < 32; ++k) elements.push_back({k + 1, (k + 1) % 32 + 1, 1.0, std::log(2.0)});
    for (int k = 0; k < 16; ++k) elements.push_back({33 + k, 33 + (k + 1) % 16, 2.0, -1.0});
    return deck_of("annulus", nodes, elements, {{1.5, 0}});
}

// The ellipse x²/a² + y²/b² = 1 through n nodes at equal steps of the parameter angle.
std::vector<Point> ellipse(int n, double a, double b) {
    std::vector<Point> v;
    for (int k = 0; k < n; ++k) {
        const double t = 2 * std::numbers::pi * k / n;
        v.push_back({a * std::cos(t), b * std::sin(t)});
    }
    return v;
}

// The eccentric capacitor: potential 0 on the circle of the given radius about the origin, 1 on
// the circle of 0.4 of it centred 0.3 of it to the right (clockwise); radius 1 is the degenerate
// scale.
std::string capacitor_deck(int n_outer, int n_inner, double radius) {
    std::vector<Point> nodes = disk_polygon(n_outer, radius);
    std::vector<Point> inner = disk_polygon(n_inner, 0.4 * radius, {0.3 * radius, 0});
    std::reverse(inner.begin(), inner.end());
    nodes.insert(nodes.end(), inner.begin(), inner.end());
    std::vector<DeckElement> elements;
    for (int k = 0; k < n_outer; ++k) elements.push_back({k + 1, (k + 1) % n_outer + 1, 1.0, 0.0});
    for (int k = 0; k < n_inner; ++k) elements.push_back({n_outer + k + 1, n_outer + (k + 1) % n_inner + 1, 1.0, 1.0});
    return deck_of("capacitor", nodes, elements, {{-0.5 * radius, 0}});
}

struct WarningCase {
    std::string name;
    std::string deck;
    std::vector<std::string> stderr_lines;  // the start of each line expected, in order; none: silent
};

TEST(WarningsRun, StandardErrorOnlyAndOutputsUnchanged) {
    const std::vector<Point> square = unit_square(4);
    std::vector<Point> zero_length = square;
    zero_length[1] = zero_length[0];
    const WarningCase cases[] = {
        {"every element reversed", closed_loop_deck(square, 1.0, {{0.5, 0.5}}, true),
         {"bem2d: warning: the loop of elements 1 to 16 runs clockwise, but it is an outer boundary",
          "bem2d: warning: field point 1 lies where the boundary winds -1 times around them"}},
        {"field points outside", closed_loop_deck(square, 1.0, {{0.5, 0.5}, {2, 2}, {-1, 0.5}}),
         {"bem2d: warning: field points 2 and 3 lie outside the region"}},
        {"field point on a node", closed_loop_deck(square, 1.0, {{0.5, 0.5}, {0, 0}}),
         {"bem2d: warning: field point 2 lies on the boundary, on an element or at a node",
          "bem2d: warning: 1 of 2 field potentials is NaN or infinite (field point 2); likely cause: field points on "
          "the boundary"}},
        {"zero-length element", closed_loop_deck(zero_length, 1.0, {{0.5, 0.5}}),
         {"bem2d: warning: element 1 has zero length", "bem2d: warning: distinct nodes at the same point",
          "bem2d: warning: 16 of 16 solved boundary values are NaN or infinite (elements 1, 2, 3, 4, 5 and 11 more (16 "
          "in all)); likely cause: element 1 has zero length",
          "bem2d: warning: 1 of 1 field potentials is NaN or infinite (field point 1); likely cause: element 1 has "
          "zero length"}},
        {"a side missing", deck_of("open", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{1, 2, 1, 0}, {2, 3, 1, 1}, {3, 4, 1, 0}, {4, 3, 2, 0}}, {}),
         {"bem2d: warning: the boundary is not closed: the chain of elements 1 to 2 runs from node 1 (0, 0) to node 3 (1, 1)",
          "bem2d: warning: the boundary is not closed: the chain of elements 3 to 4",
          "bem2d: warning: node 3 is the second node of more than one element"}},
        {"coordinates too large", [&] {
             std::vector<Point> huge = square;
             for (Point& q : huge) q = {q.x * 1e160, q.y * 1e160};
             return closed_loop_deck(huge, 1.0, {});
         }(),
         {"bem2d: warning: elements 1, 2, 3, 4, 5 and 11 more (16 in all) are so long",
          "bem2d: warning: nodes 2, 3, 4, 5, 6 and 10 more (15 in all) have a coordinate beyond 4e+153",
          "bem2d: warning: 16 of 16 solved boundary values are NaN or infinite"}},
        {"kind code 3: singular", [&] {
             std::string d = closed_loop_deck(square, 1.0, {});
             d.replace(d.find("\n5 5 6 1 "), 9, "\n5 5 6 3 ");
             return d;
         }(),
         {"bem2d: warning: the system is singular (solver info = 5): the boundary values written are the unsolved "
          "right-hand side, not a solution; likely cause: element 5 with a kind code neither 1 nor 2"}},
        {"hole counter-clockwise", annulus_with_hole_counter_clockwise(),
         {"bem2d: warning: the loop of elements 33 to 48 runs counter-clockwise, but it is a hole",
          "bem2d: warning: the system is nearly singular (reciprocal condition number"}},
        {"flux all round", closed_loop_deck(square, 2.0, {{0.5, 0.5}}),
         {"bem2d: warning: the system is nearly singular (reciprocal condition number"}},
        {"degenerate scale, N = 256", closed_loop_deck(ellipse(256, 1.5, 0.5), 1.0, {{0.5, 0}}),
         {"bem2d: warning: the boundary's logarithmic capacity is 1 (estimated from a copy of 96 elements), the "
          "degenerate scale"}},
        {"the same ellipse scaled by 2", closed_loop_deck(ellipse(256, 3.0, 1.0), 1.0, {{0.5, 0}}), {}},
        // Even elements on the circle of radius 1 keep these prescribed values from the nearly
        // singular mode, but the system is as near to singular, and other values are not kept.
        {"a disk of radius 1", closed_loop_deck(disk_polygon(128, 1.0), 1.0, {{0.5, 0}}),
         {"bem2d: warning: the boundary's logarithmic capacity is 0.999 (estimated from a copy of 96 elements), the "
          "degenerate scale"}},
        {"a disk of radius 2", closed_loop_deck(disk_polygon(128, 2.0), 1.0, {{0.5, 0}}), {}},
        // Coarse boundaries at the degenerate scale: the outer net flux is 22 % off at N = 84 and
        // 35 % at N = 16, while N·rcond is 0.18 and 0.83.
        {"eccentric capacitor at the degenerate scale, N = 84", capacitor_deck(42, 42, 1.0),
         {"bem2d: warning: the boundary's logarithmic capacity is 0.998 (estimated from a copy of 84 elements), the "
          "degenerate scale"}},
        {"the same capacitor at N = 16", capacitor_deck(8, 8, 1.0),
         {"bem2d: warning: the boundary's logarithmic capacity is 0.998 (extrapolated from copies of 16 and 8 "
          "elements), the degenerate scale"}},
        {"the capacitor scaled by 2, N = 84", capacitor_deck(42, 42, 2.0), {}},
        {"the capacitor scaled by 2, N = 16", capacitor_deck(8, 8, 2.0), {}},
        {"figure eight", [] {
             std::vector<DeckElement> elements;
             for (int k = 0; k < 4; ++k) elements.push_back({k + 1, (k + 1) % 4 + 1, 1.0, 0.0});
             return deck_of("figure eight", {{0, 0}, {2, 2}, {2, 0}, {0, 2}}, elements, {{0.5, 1}});
         }(),
         {"bem2d: warning: the boundary crosses itself: elements 1 and 3 cross at (1, 1)",
          "bem2d: warning: the system is singular (solver info = "}},
        {"field points on an element and on a node of a straight side",
         closed_loop_deck(square, 1.0, {{0.5, 0.5}, {0.125, 0}, {0.25, 0}}),
         {"bem2d: warning: field points 2 and 3 lie on the boundary, on an element or at a node",
          "bem2d: warning: 1 of 3 field potentials is NaN or infinite (field point 3); likely cause: field points on "
          "the boundary"}},
    };
    for (const WarningCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = run_deck("warnings", c.deck);
        EXPECT_EQ(r.status, 0);
        const auto lines = records_of([&] {
            std::string crlf;  // standard error ends its lines with LF alone
            for (char ch : r.err) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
            return crlf;
        }());
        ASSERT_EQ(lines.size(), c.stderr_lines.size()) << r.err;
        for (std::size_t k = 0; k < lines.size(); ++k) EXPECT_EQ(lines[k].rfind(c.stderr_lines[k], 0), 0u) << lines[k];

        const auto plain = scratch_folder("plain");
        plain_run(c.deck, plain);
        EXPECT_EQ(without_timing(r.out), without_timing(read_file(plain / "console")));
        EXPECT_EQ(without_timing(r.file("output.dat")), without_timing(read_file(plain / "output.dat")));
        for (const char* name : {"xy.plt", "phi_boundary.plt", "phi_domain.plt"})
            EXPECT_EQ(r.file(name), read_file(plain / name)) << name;
    }
}

// The fast path runs the same checks: the same lines on standard error as the dense run.
TEST(WarningsRun, FastPathWarnsAsTheDensePath) {
    const std::vector<Point> square = unit_square(4);
    const std::vector<Point> on_elements = {{0.5, 0.5}, {0.125, 0}, {0.25, 0}, {1, 0.375}, {0.3, 0.3}};
    std::vector<Point> hole = disk_polygon(16, 1.0, {1.5, 0});
    std::reverse(hole.begin(), hole.end());
    std::vector<Point> crossing = disk_polygon(32, 2.0);
    crossing.insert(crossing.end(), hole.begin(), hole.end());
    std::vector<DeckElement> elements;
    for (int k = 0; k < 32; ++k) elements.push_back({k + 1, (k + 1) % 32 + 1, 1.0, 0.0});
    for (int k = 0; k < 16; ++k) elements.push_back({33 + k, 33 + (k + 1) % 16, 1.0, 1.0});
    const WarningCase cases[] = {
        {"field points on elements and nodes", closed_loop_deck(square, 1.0, on_elements),
         {"bem2d: warning: field points 2, 3 and 4 lie on the boundary, on an element or at a node"}},
        {"a hole across the outer loop", deck_of("crossing", crossing, elements, {{-1, 0}}),
         {"bem2d: warning: the boundary crosses itself: elements "}},
    };
    for (const WarningCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult dense = run_deck("dense", c.deck), fast = run_deck("fast", c.deck, "--fast");
        EXPECT_EQ(fast.status, 0);
        EXPECT_EQ(fast.err, dense.err);
        for (const std::string& line : c.stderr_lines) EXPECT_NE(fast.err.find(line), std::string::npos) << fast.err;
    }
}

TEST(WarningsRun, CheckOptionExitStatusAndNoFiles) {
    struct Case {
        std::string name;
        std::string deck;  // "" for no input.dat at all
        int status;
        std::string stderr_start;
    };
    const std::vector<Point> square = unit_square(4);
    const Case cases[] = {
        {"clean", closed_loop_deck(square, 1.0, {{0.5, 0.5}}), 0, ""},
        {"reversed", closed_loop_deck(square, 1.0, {{0.5, 0.5}}, true), 1,
         "bem2d: warning: the loop of elements 1 to 16 runs clockwise"},
        {"outside", closed_loop_deck(square, 2.0, {{3, 3}}), 1, "bem2d: warning: field point 1 lies outside"},
        {"figure eight", closed_loop_deck({{0, 0}, {2, 2}, {2, 0}, {0, 2}}, 1.0, {}), 1,
         "bem2d: warning: the boundary crosses itself: elements 1 and 3 cross at (1, 1)"},
        {"on an element", closed_loop_deck(square, 1.0, {{0.125, 0}}), 1,
         "bem2d: warning: field point 1 lies on the boundary, on an element or at a node"},
        {"no deck", "", 1, "bem2d: cannot open input.dat"},
        {"deck with a bad number", "t\n4 0\nnodes\n1 0 0\n2 1..5 0\n", 1, "bem2d: input.dat, line 5:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = scratch_folder("check");
        if (!c.deck.empty()) write_file(folder / "input.dat", c.deck);
        write_file(folder / "output.dat", "earlier run\r\n");  // must stay as it is
        const RunResult r = run_bem2d_in(folder, "", "", "--check");
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, "");
        if (c.stderr_start.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.err.rfind(c.stderr_start, 0), 0u) << r.err;
        }
        EXPECT_EQ(read_file(folder / "output.dat"), "earlier run\r\n");
        for (const char* name : {"xy.plt", "phi_boundary.plt", "phi_domain.plt"})
            EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
    }
}

}  // namespace
}  // namespace bem2d
