// Whole runs with --robin and --exterior: the record of the potential at infinity, the faults of
// a convection record found before any output is touched, and the warnings that turn round in an
// open region.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "run_harness.h"

namespace bem2d {
namespace {
using namespace testing_support;

// A circle of radius 0.5 about the origin, clockwise when it bounds a body in an open region,
// with u = 1 + x / r² prescribed on every element (the potential at infinity is 1).
std::string circle_deck(int n, bool clockwise, const std::vector<Point>& field = {{2, 1}, {-1.5, 0.5}}) {
    std::vector<Point> nodes;
    for (int k = 0; k < n; ++k) {
        // A negative angle walks round the circle the other way. Node 1 stays at (0.5, 0), and
        // elements 1 to n form the one loop in both directions.
        const double t = (clockwise ? -2 : 2) * std::numbers::pi * k / n;
        nodes.push_back({0.5 * std::cos(t), 0.5 * std::sin(t)});
    }
    return loop_deck("circle", nodes, [](std::int32_t, Point m, Point) {
        // The potential is evaluated at the element's midpoint m, which lies slightly inside the
        // circle, and not at its nodes. Close to (0.5, 0) it is about 1 + 0.5 / 0.25 = 3.
        return BoundaryCondition{1.0, 1.0 + m.x / (m.x * m.x + m.y * m.y)};
    }, field);
}

// A 24-column real field as the program writes it.
double real_field(const std::string& field) { return std::strtod(field.c_str(), nullptr); }

TEST(ConditionsRun, PotentialAtInfinityFollowsTheSolverRecords) {
    const std::string record = "  Potential at infinity =";
    for (const char* arguments : {"--exterior", "--exterior --fast"}) {
        SCOPED_TRACE(arguments);
        const RunResult r = run_deck("infinity", circle_deck(64, true), arguments);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const auto console = records_of(r.out), report = records_of(r.file("output.dat"));
        const bool fast = std::string(arguments).find("--fast") != std::string::npos;
        // console: header, the two solver records, the fast path's GMRES record, then C
        const std::size_t at = fast ? 7 : 6;
        ASSERT_GT(console.size(), at);
        EXPECT_EQ(console[5], fast ? "    GMRES solver status =             0" : "    LAPACK solver info =              0");
        if (fast) {
            EXPECT_EQ(console[6].rfind("    GMRES iterations =", 0), 0u);
        }
        ASSERT_EQ(console[at].size(), record.size() + 24);
        EXPECT_EQ(console[at].substr(0, record.size()), record);
        // Such a tight tolerance works with only 64 straight elements because of symmetry: the
        // element at m has a partner at -m whose u - 1 is the opposite, so their effects on the
        // potential at infinity cancel and 1 is left.
        EXPECT_NEAR(real_field(console[at].substr(record.size())), 1.0, 1e-10);
        // output.dat: the same record right after the status, then the boundary section of N records
        ASSERT_GT(report.size(), 8u);
        EXPECT_EQ(report[6], console[at]);
        EXPECT_EQ(report[7], " ");
        EXPECT_EQ(report[8], "  Boundary Solution:");
        // One record for each of the 64 elements here, and below one for each of the 2 default
        // field points of circle_deck.
        EXPECT_EQ(records_of(r.file("phi_boundary.plt")).size(), 64u);
        EXPECT_EQ(records_of(r.file("phi_domain.plt")).size(), 2u);
    }
}

TEST(ConditionsRun, RobinAloneChangesNothingWithoutKindThree) {
    const std::string deck = circle_deck(16, false, {{0.1, 0.1}});
    const RunResult plain = run_deck("plain", deck), robin = run_deck("robin", deck, "--robin");
    ASSERT_EQ(robin.status, 0) << robin.err;
    for (const char* file : {"xy.plt", "phi_boundary.plt", "phi_domain.plt"}) EXPECT_EQ(plain.file(file), robin.file(file)) << file;
    // The CPU time differs from run to run, so the report is cut where that record starts. If the
    // record is absent, find gives npos and the whole text is kept.
    auto without_timing = [](const std::string& text) { return text.substr(0, text.find(" Total CPU time")); };
    EXPECT_EQ(without_timing(plain.file("output.dat")), without_timing(robin.file("output.dat")));
}

// Triangle (0, 0), (1, 0), (0, 1) with one convection element, its record given as written.
std::string triangle_with_convection(const std::string& record) {
    return "T\n3 0\nnodes\n1 0 0\n2 1 0\n3 0 1\nelements\n1 1 2 1 0\n" + record + "\n3 3 1 1 1\n";
}

TEST(ConditionsRun, ConvectionRecordsAndTheirFaults) {
    struct Case {
        const char* name;
        std::string record;
        const char* error;  // nullptr: the run completes
    };
    // A record may run on to another line until u_inf is read, but h must stand on the line that
    // holds u_inf: "2 2 3 3" followed by "0.5 2" is complete, while "2 2 3 3 0.5" followed by "2"
    // has no h. In list-directed input 2*0.5 stands for two values of 0.5, two commas in a row
    // leave a value empty, and a slash ends the record.
    const Case cases[] = {
        {"blanks", "2 2 3 3 0.5 2", nullptr},
        {"commas", "2,2,3,3,0.5,2", nullptr},
        {"u_inf and h repeated", "2 2 3 3 2*0.5", nullptr},
        {"the record runs on, h on the last line", "2 2 3 3\n0.5 2", nullptr},
        {"h of zero", "2 2 3 3 0.5 0", nullptr},
        {"no h", "2 2 3 3 0.5",
         "bem2d: input.dat, line 9: element 2 has kind code 3, a convection condition, but no transfer coefficient after "
         "its ambient potential: the record reads \"number node1 node2 3 u_inf h\"\n"},
        {"h on the next line", "2 2 3 3 0.5\n2", "bem2d: input.dat, line 9: element 2 has kind code 3"},
        {"h left empty", "2 2 3 3 0.5,,", "bem2d: input.dat, line 9: element 2 has kind code 3"},
        {"a slash before h", "2 2 3 3 0.5 / 2", "bem2d: input.dat, line 9: element 2 has kind code 3"},
        {"negative h", "2 2 3 3 0.5 -1.5",
         "bem2d: input.dat, line 9: element 2: the transfer coefficient -1.5 is negative; it must be 0 or more\n"},
        {"h not a number", "2 2 3 3 0.5 h", "bem2d: input.dat, line 9: \"h\" is not a number (element record 2)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = scratch_folder("convection");
        write_file(folder / "input.dat", triangle_with_convection(c.record));
        // This text marks output.dat as left by an earlier run: a run stopped by a faulty record
        // must leave it as it is, and a completed run must replace it.
        write_file(folder / "output.dat", "earlier run\r\n");
        const RunResult r = run_bem2d_in(folder, "", "", "--robin");
        if (!c.error) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.file("output.dat"), "earlier run\r\n");
            continue;
        }
        EXPECT_EQ(r.status, 1);
        // rfind from position 0 matches only at the very start, so c.error may be a whole message
        // or just its beginning.
        EXPECT_EQ(r.err.rfind(c.error, 0), 0u) << r.err;
        // Stopped before any output was opened: none created, none cut, and nothing on the console.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.file("output.dat"), "earlier run\r\n");
        for (const char* file : {"xy.plt", "phi_boundary.plt", "phi_domain.plt"})
            EXPECT_FALSE(std::filesystem::exists(folder / file)) << file;
    }
}

TEST(ConditionsRun, KindThreeWithoutRobinIsSingularAndSaysWhy) {
    const RunResult r = run_deck("kind-3", triangle_with_convection("2 2 3 3 0.5 2"));
    EXPECT_EQ(r.status, 0);
    // A positive info of i from LAPACK means that pivot i is exactly zero, so 2 points to the
    // column of element 2. The process still ends with status 0, which leaves it to the warning on
    // the error stream to explain the result.
    EXPECT_NE(r.out.find("LAPACK solver info =              2"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("likely cause: element 2 with a kind code neither 1 nor 2 (kind 3, the convection condition, "
                         "needs --robin)"),
              std::string::npos)
        << r.err;
}

TEST(ConditionsRun, WarningsOfTheOpenRegion) {
    struct Case {
        const char* name;
        std::string deck, arguments;
        int status;
        const char* warning;  // nullptr: none at all
    };
    std::vector<Point> unit_circle_uneven;
    for (int k = 0; k < 64; ++k) {
        // The shift is at most a third of an element, so neighbouring nodes keep their order and
        // stay at least a third of an element apart. The negative sign makes the loop clockwise,
        // as a body needs under --exterior.
        const double t = -2 * std::numbers::pi * (k + std::sin(3.0 * k) / 3) / 64;
        unit_circle_uneven.push_back({std::cos(t), std::sin(t)});
    }
    const std::string degenerate = loop_deck("unit circle", unit_circle_uneven, [](std::int32_t, Point m, Point) {
        return BoundaryCondition{1.0, std::exp(m.x) * std::cos(m.y)};
    }, {{2, 2}});
    // One circle is judged both ways: clockwise is right for a body under --exterior and wrong for
    // the outer boundary of a bounded region. A full run that warns still returns 0, whereas
    // --check returns 1 for the same deck.
    const Case cases[] = {
        {"a body drawn clockwise", circle_deck(32, true), "--exterior", 0, nullptr},
        {"a body drawn counter-clockwise", circle_deck(32, false), "--exterior", 0,
         "bem2d: warning: the loop of elements 1 to 32 runs counter-clockwise, but it bounds a body: under --exterior"},
        {"a lone clockwise loop, bounded", circle_deck(32, true), "", 0,
         "bem2d: warning: the loop of elements 1 to 32 runs clockwise, but it is an outer boundary"},
        {"a field point inside the body", circle_deck(32, true, {{2, 1}, {0.1, 0}}), "--exterior", 0,
         "bem2d: warning: field point 2 lies inside a body, outside the open region"},
        {"capacity 1: no degenerate scale outside", degenerate, "--exterior", 0, nullptr},
        {"--check of a clockwise body", circle_deck(32, true), "--check --exterior", 0, nullptr},
        {"--check of a counter-clockwise body", circle_deck(32, false), "--check --exterior", 1,
         "bem2d: warning: the loop of elements 1 to 32 runs counter-clockwise, but it bounds a body"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = run_deck("open-region", c.deck, c.arguments);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (!c.warning) {
            // The error stream must be empty here, so a warning of any other sort fails the case
            // too.
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
        }
    }
}

}  // namespace
}  // namespace bem2d
