// Whole runs of the built bem2d in scratch folders: the layout of every output, the replace
// rules of the output files, the failures, and solutions checked against exact ones.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "run_harness.h"

namespace bem2d {
namespace {
using namespace testing_support;

// Runs the program on small decks, then compares its files, console text, standard error and exit
// status with strings and values built here. The string helpers and constants spell out expected
// records to the column, and square_condition supplies the boundary values for most of the decks.
// Most tests follow one path: loop_deck or a literal gives the deck text, a run in a scratch
// folder yields a RunResult, and records_of splits its output for checking by index. Where a test
// needs midpoints or a right-hand side, it builds the same problem in memory, so the element order
// of both must agree.
std::string padded_title(const std::string& title) { return title + std::string(80 - title.size(), ' '); }

// A free-format record of a text and an integer: the record's blank, the text, a 12-column field.
std::string text_and_integer(const std::string& text, int value) {
    // The longest int, -2147483648, has 11 characters, so the unsigned subtraction below cannot
    // wrap. A value of 4 gets 11 blanks before it.
    const std::string digits = std::to_string(value);
    return " " + text + std::string(12 - digits.size(), ' ') + digits;
}

const std::string kElementCount = " Total number of elements =";
// The two records without an integer are compared as they stand, so all their leading blanks
// belong to the constant. The two with one get a further blank from text_and_integer.
const std::string kSolverCalled = "    LAPACK direct solver is called ......";
const std::string kSolverInfo = "   LAPACK solver info =   ";
const std::string kBoundaryHeading = "  Boundary Solution:";

// A minus sign takes the place of one blank, so six blanks with a sign and seven without give the
// same width of 74. The pattern has a single digit before each point, so both times must stay
// below 10 seconds.
const std::regex kTimingLine(R"( Total CPU time, wall-clock time used = {7}\d\.\d\d \(sec\), {6,7}-?\d\.\d\d \(sec\))");

// Unit square, 8 elements per side, counter-clockwise from (0, 0): u = 0 on x = 0 and u = 1 on
// x = 1, insulated on y = 0 and y = 1. The exact solution is u = x.
BoundaryCondition square_condition(std::int32_t, Point mid, Point) {
    // Exact comparison works because unit_square gives both ends of these sides an x of exactly 0
    // or 1. Kind 1 prescribes the potential and kind 2 the flux.
    if (mid.x == 0.0) return {1.0, 0.0};
    if (mid.x == 1.0) return {1.0, 1.0};
    return {2.0, 0.0};
}

// The smallest square, one element per side, keeps every record countable: four boundary records
// and one field point.
TEST(Run, ReportAndConsoleLayout) {
    const RunResult r = run_deck("layout", loop_deck("Unit square, u = x", unit_square(1), square_condition, {{0.5, 0.5}}));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto report = records_of(r.file("output.dat"));
    const auto console = records_of(r.out);
    const std::vector<std::string> header = {padded_title("Unit square, u = x"), " ",
                                             text_and_integer(kElementCount, 4), " "};
    const std::vector<std::string> solver = {kSolverCalled, text_and_integer(kSolverInfo, 0)};
    // These three check the expected strings themselves, so that a slip in a constant shows here:
    // 1 blank + 27 characters + 12 columns = 40, and 1 + 26 + 12 = 39 for the solver's status.
    EXPECT_EQ(header[2].size(), 40u);
    EXPECT_EQ(solver[0].size(), 41u);
    EXPECT_EQ(solver[1].size(), 39u);
    // Four header records, two from the solver, a blank and the heading, four elements and three
    // closing records make 15. The console leaves out the heading and the element records, which
    // makes 9.
    ASSERT_EQ(report.size(), 4 + 2 + 2 + 4 + 3u);
    ASSERT_EQ(console.size(), 4 + 2 + 3u);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(report[k], header[k]);
        EXPECT_EQ(console[k], header[k]);
    }
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(report[4 + k], solver[k]);
        EXPECT_EQ(console[4 + k], solver[k]);
    }
    EXPECT_EQ(report[6], " ");
    EXPECT_EQ(report[7], kBoundaryHeading);
    const auto plot = records_of(r.file("phi_boundary.plt"));
    ASSERT_EQ(plot.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(report[8 + k], plot[k]);
        EXPECT_EQ(plot[k].size(), 36u);
        // The element number is right-aligned in 12 columns. Eleven blanks suit one-digit numbers,
        // which four elements keep to; the value fills the other 24 columns.
        EXPECT_EQ(plot[k].substr(0, 12), std::string(11, ' ') + std::to_string(k + 1));
    }
    for (const auto* lines : {&report, &console}) {
        const auto& tail = *lines;
        // The closing records are counted from the end because the report and the console differ
        // in length.
        const std::size_t t = tail.size() - 3;
        EXPECT_EQ(tail[t], " ");
        EXPECT_EQ(tail[t + 1].size(), 74u);
        EXPECT_TRUE(std::regex_match(tail[t + 1], kTimingLine)) << tail[t + 1];
        EXPECT_EQ(tail[t + 2], " ");
    }
    EXPECT_EQ(report.back(), console.back());
    // xy.plt: the four midpoints, two 24-column fields each.
    const std::string half = "  0.500000000000000     ", one = "   1.00000000000000     ",
                      zero = "  0.000000000000000E+000";
    // The midpoints come in element order, bottom, right, top, left: (0.5, 0), (1, 0.5), (0.5, 1),
    // (0, 0.5). The whole file is compared, so the blanks that pad 0.5 and 1 and the CR LF line
    // ends count too.
    EXPECT_EQ(r.file("xy.plt"), half + zero + "\r\n" + one + half + "\r\n" + half + one + "\r\n" + zero + half + "\r\n");
    const auto domain = records_of(r.file("phi_domain.plt"));
    ASSERT_EQ(domain.size(), 1u);
    // The point's x and y take the first 37 columns and the potential the last 18. With its line
    // end a record is 57 bytes, which the file-limit test relies on.
    EXPECT_EQ(domain[0].size(), 55u);
    EXPECT_EQ(domain[0].substr(0, 37), "     0.50000000E+00    0.50000000E+00");
}

TEST(Run, NoElementsStillWritesEveryFixedRecord) {
    const auto folder = scratch_folder("no-elements");
    write_file(folder / "input.dat", "Empty\n0 2\nnodes\nelements\nfield points\n1 0.5 0.25\n2 -1 3\n");
    // With no element there is no record to write to these two files, so text planted beforehand
    // shows whether they were opened for replacement all the same.
    for (const char* name : {"xy.plt", "phi_boundary.plt"}) write_file(folder / name, "left by an earlier run\n");
    const RunResult r = run_bem2d_in(folder);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto report = records_of(r.file("output.dat"));
    ASSERT_GE(report.size(), 8u);
    EXPECT_EQ(report[2], text_and_integer(kElementCount, 0));
    // LAPACK reports an illegal argument i as -i. Argument 4 of DGESV is the leading dimension,
    // which must be at least 1 even for an empty system, so a dimension of 0 gives -4. The run
    // still ends with status 0.
    EXPECT_EQ(report[5], text_and_integer(kSolverInfo, -4));
    EXPECT_EQ(report[7], kBoundaryHeading);
    EXPECT_EQ(report.size(), 11u);
    EXPECT_EQ(records_of(r.out)[5], text_and_integer(kSolverInfo, -4));
    // The solver's complaint goes to standard error, never among the console records.
    EXPECT_EQ(records_of(r.out).size(), 9u) << r.out;
    EXPECT_EQ(r.err.rfind("bem2d: DGESV rejected its argument 4\n", 0), 0u) << r.err;
    EXPECT_EQ(r.file("xy.plt"), "left by an earlier run\n");
    EXPECT_EQ(r.file("phi_boundary.plt"), "left by an earlier run\n");
    // A sum over no elements leaves both potentials at zero, but the field points are still
    // written.
    EXPECT_EQ(r.file("phi_domain.plt"),
              "     0.50000000E+00    0.25000000E+00    0.00000000E+00\r\n"
              "    -0.10000000E+01    0.30000000E+01    0.00000000E+00\r\n");
}

TEST(Run, NegativeCountsActAsNoElementsAndNoFieldPoints) {
    const RunResult r = run_deck("negative-counts", "Negative\n-3 -2\nnodes\nelements\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto report = records_of(r.file("output.dat"));
    ASSERT_EQ(report.size(), 11u);
    // The header shows the count as it was read, not raised to zero. The solver then objects to
    // its first argument, the order, before it reaches the leading dimension; hence -1 here and -4
    // for a count of zero.
    EXPECT_EQ(report[2], text_and_integer(kElementCount, -3));
    EXPECT_EQ(report[5], text_and_integer(kSolverInfo, -1));
    EXPECT_EQ(r.file("xy.plt"), "");
    EXPECT_EQ(r.file("phi_domain.plt"), "");
}

TEST(Run, OutputFilesAreReplacedOnlyWhenWritten) {
    const auto folder = scratch_folder("replace");
    // Longer than anything this small deck writes, so a file overwritten in place without being
    // cut would keep a tail of x.
    const std::string old(5000, 'x');
    for (const char* name : {"output.dat", "xy.plt", "phi_boundary.plt", "phi_domain.plt"}) write_file(folder / name, old);
    // The title is copied into output.dat, so it must not contain the letter x that the check
    // below looks for.
    write_file(folder / "input.dat", loop_deck("No field points", unit_square(2), square_condition));
    const RunResult first = run_bem2d_in(folder);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.file("phi_domain.plt"), old);  // M = 0: no record, old contents kept
    for (const char* name : {"output.dat", "xy.plt", "phi_boundary.plt"}) {
        SCOPED_TRACE(name);
        const std::string now = first.file(name);
        EXPECT_EQ(now.find('x'), std::string::npos);
        EXPECT_EQ(now.substr(now.size() - 2), "\r\n");
    }
    // A second run leaves the same files, apart from the timing line.
    const std::string xy = first.file("xy.plt"), boundary = first.file("phi_boundary.plt");
    // The dot matches neither CR nor LF, so the timing text goes and its line end stays; the
    // number of records is still compared.
    auto without_timing = [](std::string report) { return std::regex_replace(report, std::regex(" Total CPU.*"), ""); };
    // Both runs use the same folder, so the first run's text has to be taken before the second run
    // replaces it.
    const std::string report = without_timing(first.file("output.dat"));
    const RunResult second = run_bem2d_in(folder);
    ASSERT_EQ(second.status, 0);
    EXPECT_EQ(second.file("xy.plt"), xy);
    EXPECT_EQ(second.file("phi_boundary.plt"), boundary);
    EXPECT_EQ(without_timing(second.file("output.dat")), report);
}

TEST(Run, MissingDeckTouchesNoOutputFile) {
    const auto folder = scratch_folder("missing-deck");
    write_file(folder / "output.dat", "earlier report");
    const RunResult r = run_bem2d_in(folder);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("input.dat"), std::string::npos) << r.err;
    // Nothing on the console means that the deck is opened before the first record is put out.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.file("output.dat"), "earlier report");
    for (const char* name : {"xy.plt", "phi_boundary.plt", "phi_domain.plt"})
        EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
}

TEST(Run, BadDecksStopWithDiagnosticAndKeepTheHeader) {
    struct Case {
        const char* name;
        std::string deck, message;
    } cases[] = {
        {"malformed number", "Bad\n2 0\nnodes\n1 0 0\n2 1..5 0\nelements\n1 1 2 1 0\n2 2 1 1 0\n",
         R"(input.dat, line 5: "1..5" is not a number)"},
        {"deck ends early", "Short\n2 0\nnodes\n1 0 0\n2 1 0\nelements\n1 1 2 1 0\n", "input.dat"},
        {"node out of range", "Bad node\n2 0\nnodes\n1 0 0\n2 1 0\nelements\n1 1 2 1 0\n2 2 3 1 0\n",
         "input.dat, line 8: element 2 refers to node 3, but the deck has 2 nodes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is numbered by the case's place in the array, so c must be a reference into
        // it; the address of a copy would give a meaningless difference.
        const RunResult r = run_deck(std::string("bad-") + std::to_string(&c - cases), c.deck);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        const auto report = records_of(r.file("output.dat"));
        // The header goes out once the counts are read and before the nodes and elements, so these
        // failures leave exactly its four records in the report and on the console.
        ASSERT_EQ(report.size(), 4u);
        EXPECT_EQ(report[2], text_and_integer(kElementCount, 2));
        EXPECT_EQ(records_of(r.out), report);
    }
    // Counts whose arrays cannot be had, or that cannot be read, stop the run before any output
    // file is created: an earlier run's results stay as they were.
    const RunResult huge = run_deck("huge-counts", "Huge\n2000000000 0\n");
    EXPECT_NE(huge.status, 0);
    EXPECT_NE(huge.err.find("bem2d: not enough memory: the run needs "), std::string::npos) << huge.err;
    const RunResult counts = run_deck("bad-counts", "Bad counts\nten 0\n");
    EXPECT_NE(counts.status, 0);
    EXPECT_NE(counts.err.find(R"(input.dat, line 2: "ten" is not a number)"), std::string::npos) << counts.err;
    for (const RunResult* r : {&huge, &counts})
        for (const char* name : {"output.dat", "phi_boundary.plt", "xy.plt", "phi_domain.plt"})
            EXPECT_FALSE(std::filesystem::exists(r->folder / name)) << name;
}

TEST(Run, WriteFailuresStopTheRun) {
    // Standard output that cannot take a record.
    const auto full = run_bem2d_in([] {
        // The lambda is called on the spot, so the deck exists before the run starts. Every write
        // to /dev/full fails for lack of space.
        const auto folder = scratch_folder("console-full");
        write_file(folder / "input.dat", loop_deck("Full console", unit_square(1), square_condition));
        return folder;
    }(), "", "/dev/full");
    EXPECT_NE(full.status, 0);
    EXPECT_NE(full.err.find("standard output"), std::string::npos) << full.err;

    // Standard output closed: the console lines must not end up in a file opened after it.
    const auto closed = scratch_folder("console-closed");
    write_file(closed / "input.dat", loop_deck("Closed console", unit_square(1), square_condition));
    // An opened file gets the lowest free descriptor, so with standard output closed output.dat
    // could become descriptor 1 and receive the console's records.
    const RunResult c = run_bem2d_in(closed, "", "closed");
    EXPECT_NE(c.status, 0);
    EXPECT_NE(c.err.find("standard output"), std::string::npos) << c.err;
    EXPECT_EQ(records_of(c.file("output.dat")).size(), 1u);  // the title went out before the console failed

    // A file that cannot grow past 1 KiB: the run stops at the failing write, naming the file,
    // and the records written before it stay.
    std::vector<Point> field;
    // 200 records of 57 bytes are 11400 bytes, far over the limit, while xy.plt needs 8 × 50 =
    // 400. The limit is therefore first met in phi_domain.plt. The points run from x = 0.1 to
    // 0.896, inside the square.
    for (int k = 0; k < 200; ++k) field.push_back({0.1 + 0.004 * k, 0.5});
    const auto folder = scratch_folder("file-limit");
    write_file(folder / "input.dat", loop_deck("Large interior", unit_square(2), square_condition, field));
    const RunResult r = run_bem2d_in(folder, "ulimit -f 2;");  // 2 blocks of 512 bytes
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("phi_domain.plt"), std::string::npos) << r.err;
    const std::string kept = r.file("phi_domain.plt");
    // An empty file would pass the whole-record check below, so it is ruled out first.
    EXPECT_GT(kept.size(), 0u);
    EXPECT_LE(kept.size(), 1024u);
    // A write that crosses the limit can be taken in part, yet no piece of a record may remain: at
    // most 17 records, 969 bytes, fit in 1024.
    EXPECT_EQ(kept.size() % 57, 0u);  // whole records only
}

TEST(Run, UnitSquareSignCheck) {
    const RunResult r = run_deck("sign-check", loop_deck("Sign check", unit_square(8), square_condition));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto plot = records_of(r.file("phi_boundary.plt"));
    ASSERT_EQ(plot.size(), 32u);
    // The same polygon built in memory supplies the midpoints, which phi_boundary.plt does not
    // hold; record i belongs to element i of this problem.
    BemProblem p = polygon_problem(unit_square(8), square_condition);
    for (int i = 0; i < 32; ++i) {
        const double value = std::stod(plot[i].substr(12));
        const double x = p.colloc_xy[2 * i], y = p.colloc_xy[2 * i + 1];
        SCOPED_TRACE(testing::Message() << "element " << i + 1 << " at (" << x << ", " << y << ")");
        // The file holds the unknown of each element: the potential where the flux was given, and
        // the flux where the potential was given. For u = x the outward derivative is +1 on x = 1
        // and -1 on x = 0, so a sign error cannot hide. No midpoint is a corner, so the sides do
        // not overlap.
        if (y == 0.0 || y == 1.0) EXPECT_NEAR(value, x, 0.01);       // potential found
        else if (x == 1.0) EXPECT_NEAR(value, 1.0, 0.06);             // flux found, out of the region
        else EXPECT_NEAR(value, -1.0, 0.06);                          // flux found, into the region
    }
}

TEST(Run, SingularSystemReportsStatusAndUnsolvedRightHandSide) {
    // Indices here start at 0, so this is the fourth element, the upper half of the side x = 1.
    // Its kind is neither potential nor flux, and the rule leaves the other elements as they were.
    auto with_kind_three = [](std::int32_t i, Point mid, Point n) {
        return i == 3 ? BoundaryCondition{3.0, 1.0} : square_condition(i, mid, n);
    };
    const RunResult r = run_deck("singular", loop_deck("Kind 3", unit_square(2), with_kind_three));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto report = records_of(r.file("output.dat"));
    // The number starts after the record's blank and the 26 characters of kSolverInfo. A positive
    // status means that a pivot is exactly zero, so LAPACK computes no solution; the run still
    // counts as completed.
    const int info = std::stoi(report[5].substr(27));
    EXPECT_GT(info, 0) << report[5];
    // The boundary report holds the right-hand side as the assembly left it: the solve of a
    // singular system leaves its solution as b.
    BemProblem p = polygon_problem(unit_square(2), with_kind_three);
    // polygon_problem fills in geometry and conditions but not the right-hand side, so it is
    // assembled here and deliberately not solved.
    assemble_rhs(p);
    const auto plot = records_of(r.file("phi_boundary.plt"));
    // The tolerance is absolute near zero and relative for large entries, which leaves room for
    // the rounding of the printed digits.
    for (int i = 0; i < p.n_elements; ++i)
        EXPECT_NEAR(std::stod(plot[i].substr(12)), p.rhs[i], 1e-14 * (1 + std::fabs(p.rhs[i]))) << i;
}

TEST(Run, FieldPointOnNodeGivesNotANumberThere) {
    const RunResult r = run_deck("on-node", loop_deck("Point on a node", unit_square(4), square_condition,
                                                      {{0.25, 0.5}, {0.5, 0.0}, {0.75, 0.5}}));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto domain = records_of(r.file("phi_domain.plt"));
    ASSERT_EQ(domain.size(), 3u);
    // The point (0.5, 0) is the third vertex of the bottom side, met exactly because 2/4 has no
    // rounding. The NaN is right-aligned in the potential's 18 columns, and the run goes on to the
    // next point.
    EXPECT_EQ(domain[1].substr(37), std::string(15, ' ') + "NaN");
    // The points beside it have u = x to the accuracy of 16 elements; the limit is taken from
    // this code's own output (errors of 4.9e-4 at both), with room.
    for (int k : {0, 2}) {
        const double phi = std::stod(domain[k].substr(37));
        EXPECT_NEAR(phi, k == 0 ? 0.25 : 0.75, 2e-3);
    }
}

}  // namespace
}  // namespace bem2d

namespace bem2d {
namespace {
using namespace testing_support;

TEST(Run, CommandLineOptions) {
    struct Case {
        const char* name;
        const char* arguments;
        int status;
        // An empty string is a prefix of every text, so an empty entry here or below puts no
        // condition on that stream.
        const char* stdout_start;  // what standard output begins with
        const char* stderr_start;  // what standard error begins with
    };
    // Usage errors end with status 2, help and version with 0. Values are given both after a blank
    // and after an equals sign. The cases with a bad value also pass the option it depends on, so
    // that the complaint is about the value and not the missing companion.
    const Case cases[] = {
        {"help", "--help", 0, "usage: bem2d [OPTION]...", ""},
        {"version", "--version", 0, "bem2d ", ""},
        {"unknown option", "--frobnicate", 2, "", "bem2d: unknown option: --frobnicate\nusage: bem2d"},
        {"short option", "-x", 2, "", "bem2d: unknown option: -x\nusage: bem2d"},
        {"argument", "input.dat", 2, "", "bem2d: unexpected argument: input.dat\nusage: bem2d"},
        {"tolerance without a value", "--fast --tolerance", 2, "", "bem2d: option needs a value: --tolerance"},
        {"tolerance not a number", "--fast --tolerance=1e-1x", 2, "", "bem2d: --tolerance takes a number"},
        {"tolerance of zero", "--fast --tolerance 0", 2, "", "bem2d: --tolerance takes a number"},
        {"tolerance without --fast", "--tolerance 1e-8", 2, "", "bem2d: --tolerance goes with --fast"},
        {"preconditioner tolerance of one", "--fast --preconditioner-tolerance 1", 2, "",
         "bem2d: --preconditioner-tolerance takes a number between 0 and 1: 1\nusage: bem2d"},
        {"preconditioner tolerance without --fast", "--preconditioner-tolerance=1e-3", 2, "",
         "bem2d: --preconditioner-tolerance goes with --fast"},
        {"net flux without --exterior", "--net-flux 1", 2, "", "bem2d: --net-flux goes with --exterior\nusage: bem2d"},
        {"net flux not a number", "--exterior --net-flux=1,5", 2, "", "bem2d: --net-flux takes a finite number: 1,5"},
        {"net flux too large", "--exterior --net-flux 1e999", 2, "", "bem2d: --net-flux takes a finite number: 1e999"},
        {"net flux without a value", "--exterior --net-flux", 2, "", "bem2d: option needs a value: --net-flux"},
        {"robin takes no value", "--robin=1", 2, "", "bem2d: unknown option: --robin=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No deck is written, so an option has to be settled before input.dat is looked for.
        const auto folder = scratch_folder("options");
        const RunResult r = run_bem2d_in(folder, "", "", c.arguments);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out.rfind(c.stdout_start, 0), 0u) << r.out;
        EXPECT_EQ(r.err.rfind(c.stderr_start, 0), 0u) << r.err;
        EXPECT_FALSE(std::filesystem::exists(folder / "output.dat"));  // nothing is run
    }
}

}  // namespace
}  // namespace bem2d
