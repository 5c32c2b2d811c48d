// bem2d --fast against the plain run on the same deck: the same files in the same layout, the
// console with one more record (the iterations), the boundary values and the interior potentials
// within 1e-8 of the plain ones relative to the largest; then the examples, and the status and
// warning when the fast solve falls short.
#include <regex>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "run_harness.h"

namespace bem2d {
namespace {
using namespace testing_support;

BoundaryCondition mixed_condition(std::int32_t, Point mid, Point) {
    return mid.y > 0 ? BoundaryCondition{1.0, mid.x * mid.x - mid.y * mid.y} : BoundaryCondition{2.0, mid.x};
}

std::string without_timing(const std::string& report) {
    const std::size_t at = report.find(" Total CPU time");
    return at == std::string::npos ? report : report.substr(0, at);
}

// The numbers of a plot file, record by record.
std::vector<std::vector<double>> numbers_of(const std::string& contents) {
    std::vector<std::vector<double>> rows;
    for (const std::string& record : records_of(contents)) {
        std::istringstream in(record);
        std::vector<double> row;
        for (std::string word; in >> word;) row.push_back(word == "NaN" ? NAN : std::stod(word));
        rows.push_back(row);
    }
    return rows;
}

// Entries within `relative` (1e-8) of the largest, plus the rounding of the file's last printed digit.
void expect_within(const std::string& dense, const std::string& fast, double printed_digits, const char* what,
                   double relative = 1e-8) {
    const auto a = numbers_of(dense), b = numbers_of(fast);
    ASSERT_EQ(a.size(), b.size()) << what;
    double scale = 0;
    for (const auto& row : a) scale = std::max(scale, std::fabs(row.back()));
    for (std::size_t k = 0; k < a.size(); ++k) {
        ASSERT_EQ(a[k].size(), b[k].size()) << what << " record " << k;
        const double x = a[k].back(), y = b[k].back();
        EXPECT_NEAR(x, y, relative * scale + std::pow(10.0, -printed_digits) * std::fabs(x)) << what << " record " << k;
    }
}

TEST(FastRun, AgreesWithThePlainRun) {
    const std::string deck = loop_deck("Fast interior", disk_polygon(600, 1.0), mixed_condition, points_in_disk(70, 1.0, 0.999));
    const RunResult plain = run_deck("plain", deck);
    const RunResult fast = run_deck("fast", deck, "--fast --tolerance 1e-10");
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(fast.status, 0) << fast.err;
    EXPECT_EQ(fast.err, "");
    EXPECT_EQ(records_of(without_timing(fast.out)).size(), records_of(without_timing(plain.out)).size() + 1);
    EXPECT_EQ(records_of(fast.file("output.dat")).size(), records_of(plain.file("output.dat")).size());
    EXPECT_EQ(fast.file("xy.plt"), plain.file("xy.plt"));
    expect_within(plain.file("phi_boundary.plt"), fast.file("phi_boundary.plt"), 14, "phi_boundary.plt");

    const auto plain_records = records_of(plain.file("phi_domain.plt"));
    const auto fast_records = records_of(fast.file("phi_domain.plt"));
    ASSERT_EQ(fast_records.size(), plain_records.size());
    ASSERT_GT(plain_records.size(), 3000u);
    double largest = 0;
    for (const std::string& r : plain_records) largest = std::max(largest, std::fabs(std::stod(r.substr(37))));
    for (std::size_t i = 0; i < plain_records.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "record " << i + 1);
        ASSERT_EQ(fast_records[i].size(), 55u);
        EXPECT_EQ(fast_records[i].substr(0, 37), plain_records[i].substr(0, 37));  // the point
        const double a = std::stod(plain_records[i].substr(37)), b = std::stod(fast_records[i].substr(37));
        // Written to 8 digits: a last-digit step where the two values straddle a rounding point.
        EXPECT_NEAR(b, a, 1e-8 * std::fabs(a) + 1e-8 * largest);
    }
}

// The iterations of the console's GMRES record.
int gmres_iterations(const std::string& console) {
    std::smatch m;
    const std::regex record("GMRES iterations = +([0-9]+)");
    return std::regex_search(console, m, record) ? std::stoi(m[1]) : -1;
}

TEST(FastRun, ALooserPreconditionerTakesMoreIterationsToTheSameAnswer) {
    // Radius 2: at radius 1, its logarithmic capacity, the round-off alone comes near 1e-10.
    const std::string deck = loop_deck("Preconditioner", disk_polygon(2000, 2.0), mixed_condition, {});
    const RunResult plain = run_deck("plain", deck);
    const RunResult tight = run_deck("tight", deck, "--fast");
    const RunResult loose = run_deck("loose", deck, "--fast --preconditioner-tolerance=0.01");
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(tight.status, 0) << tight.err;
    ASSERT_EQ(loose.status, 0) << loose.err;
    EXPECT_EQ(loose.err, "");
    const int tight_iterations = gmres_iterations(tight.out), loose_iterations = gmres_iterations(loose.out);
    ASSERT_GT(tight_iterations, 0) << tight.out;
    EXPECT_GT(loose_iterations, tight_iterations + 2) << loose.out;
    expect_within(plain.file("phi_boundary.plt"), loose.file("phi_boundary.plt"), 14, "phi_boundary.plt");
}

TEST(FastRun, ExamplesMatchTheDenseRun) {
    for (const auto& entry : std::filesystem::directory_iterator(BEM2D_EXAMPLES_DIR)) {
        if (!std::filesystem::exists(entry.path() / "input.dat")) continue;  // a Gmsh drawing, not a deck
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const std::string deck = read_file(entry.path() / "input.dat");
        std::string options = read_file(entry.path() / "options");  // what the deck needs, if anything
        std::replace(options.begin(), options.end(), '\n', ' ');
        const RunResult dense = run_deck("dense-" + name, deck, options);
        const RunResult fast = run_deck("fast-" + name, deck, options + " --fast");
        ASSERT_EQ(dense.status, 0) << dense.err;
        ASSERT_EQ(fast.status, 0) << fast.err;
        EXPECT_EQ(fast.err, "");
        // The console: the dense run's records and one more after the status record.
        const auto dense_console = records_of(dense.out), fast_console = records_of(fast.out);
        ASSERT_EQ(fast_console.size(), dense_console.size() + 1);
        std::size_t status = 0;
        while (status < dense_console.size() && dense_console[status].find("LAPACK solver info") == std::string::npos)
            ++status;
        ASSERT_LT(status, dense_console.size());
        ASSERT_GE(status, 1u);
        // The solver's two records say what ran, in the dense solve's columns; the rest is the same.
        for (std::size_t k = 0; k + 1 < status; ++k) EXPECT_EQ(fast_console[k], dense_console[k]);
        EXPECT_EQ(fast_console[status - 1], "    GMRES iterative solver is called ....");
        EXPECT_EQ(fast_console[status], "    GMRES solver status =             0");
        EXPECT_EQ(fast_console[status - 1].size(), dense_console[status - 1].size());
        EXPECT_EQ(fast_console[status].size(), dense_console[status].size());
        EXPECT_EQ(fast_console[status + 1].rfind("    GMRES iterations =", 0), 0u) << fast_console[status + 1];
        EXPECT_NE(fast_console[status + 1].find("    estimate = "), std::string::npos) << fast_console[status + 1];
        EXPECT_EQ(fast.out.find("LAPACK"), std::string::npos);
        EXPECT_EQ(fast.file("output.dat").find("LAPACK"), std::string::npos);
        // output.dat: the same records, the same widths; the values within the tolerance.
        const auto dense_report = records_of(dense.file("output.dat")), fast_report = records_of(fast.file("output.dat"));
        ASSERT_EQ(fast_report.size(), dense_report.size());
        for (std::size_t k = 0; k < dense_report.size(); ++k) EXPECT_EQ(fast_report[k].size(), dense_report[k].size());
        EXPECT_EQ(fast.file("xy.plt"), dense.file("xy.plt"));
        expect_within(dense.file("phi_boundary.plt"), fast.file("phi_boundary.plt"), 14, "phi_boundary.plt");
        expect_within(dense.file("phi_domain.plt"), fast.file("phi_domain.plt"), 7, "phi_domain.plt");
    }
}

// The default is reachable: benign boundaries give status 0 and nothing on standard error under
// plain --fast, and their boundary values are within the default 1e-10 of the dense run's. The
// disk of 2¹⁷ elements warned before ("did not reach the tolerance 1e-10", its floor at 2.1e-10);
// the default is now what its products reach, 1.3e-9. It has no dense run beside it.
TEST(FastRun, DefaultIsReachedSilentlyOnBenignBoundaries) {
    const auto re_z12 = [](std::int32_t, Point mid, Point n) {
        const std::complex<double> z(mid.x, mid.y), dz = 12.0 * std::pow(z, 11);
        if (mid.y > 0) return BoundaryCondition{1.0, std::pow(z, 12).real()};
        return BoundaryCondition{2.0, dz.real() * n.x - dz.imag() * n.y};  // ∇u = (Re u′, −Im u′)
    };
    // u = x² − y² at the midpoints. Under the sanitizers a run of 2¹⁷ takes minutes on two cores:
    // 2¹⁵ there (default 3.3e-10).
#ifdef BEM2D_SANITIZE
    const std::vector<Point> large = disk_polygon(32768, 2.0);
#else
    const std::vector<Point> large = disk_polygon(131072, 2.0);
#endif
    const auto saddle = [](std::int32_t, Point mid, Point) { return BoundaryCondition{1.0, mid.x * mid.x - mid.y * mid.y}; };
    std::vector<Point> l_shape;
    const Point corners[] = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    for (int s = 0; s < 6; ++s)
        for (int k = 0; k < 100; ++k) {
            const Point a = corners[s], b = corners[(s + 1) % 6];
            l_shape.push_back({a.x + (b.x - a.x) * k / 100, a.y + (b.y - a.y) * k / 100});
        }
    struct Case {
        const char* name;
        std::string deck;
        bool dense;
    };
    const Case cases[] = {
        {"disk 2048, Re z^12, potential above, flux below", loop_deck("Re z^12", disk_polygon(2048, 2.0), re_z12), true},
        {"L-shape 600, mixed", loop_deck("L-shape", l_shape, mixed_condition, {{0.5, 0.5}, {1.5, 0.5}}), true},
        {"disk 2^17, potential", loop_deck("Large disk", large, saddle), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult fast = run_deck("default-fast", c.deck, "--fast");
        ASSERT_EQ(fast.status, 0) << fast.err;
        EXPECT_EQ(fast.err, "");
        const auto report = records_of(fast.file("output.dat"));
        EXPECT_EQ(report[5], "    GMRES solver status =             0");
        if (!c.dense) continue;
        const RunResult dense = run_deck("default-dense", c.deck);
        ASSERT_EQ(dense.status, 0) << dense.err;
        expect_within(dense.file("phi_boundary.plt"), fast.file("phi_boundary.plt"), 14, "phi_boundary.plt", 1e-10);
    }
}

TEST(FastRun, StatusAndWarningWhenNotSolved) {
    auto kind_three = [](std::int32_t i, Point mid, Point) {
        return BoundaryCondition{i == 3 ? 3.0 : 1.0, mid.x};
    };
    auto potential = [](std::int32_t, Point mid, Point) { return BoundaryCondition{1.0, mid.x}; };
    std::vector<Point> with_tiny_first_element = unit_square(8);
    with_tiny_first_element.insert(with_tiny_first_element.begin() + 1, Point{1e-12, 0});
    struct Case {
        const char* name;
        std::string deck;
        const char* arguments;
        int status;
        const char* warning;  // the start of the one line on standard error, or none
        std::size_t boundary_records;
    };
    const Case cases[] = {
        // Below what the products reach on the mesh: not promised, whatever the iterations say.
        {"unreachable tolerance", loop_deck("Square", unit_square(8), potential), "--fast --tolerance 1e-300", 1,
         "bem2d: warning: the fast solve cannot promise the tolerance 1e-300 on this mesh: its products reach about "
         "1e-11 (error estimate ", 32},
        {"just beyond reach", loop_deck("Square", unit_square(8), potential), "--fast --tolerance 9.9e-12", 1,
         "bem2d: warning: the fast solve cannot promise the tolerance 9.9e-12 on this mesh", 32},
        {"just within reach", loop_deck("Square", unit_square(8), potential), "--fast --tolerance 1e-11", 0, "", 32},
        // An element of 1e-12 beside ones of 1/8: the default is not raised as far as this mesh
        // would need (4e-2), and is not promised.
        {"default beyond reach", loop_deck("Tiny element", with_tiny_first_element, potential), "--fast", 1,
         "bem2d: warning: the fast solve cannot promise the tolerance 1e-10 on this mesh: its products reach about "
         "0.04 ", 33},
        {"element of kind 3", loop_deck("Kind 3", unit_square(8), kind_three), "--fast", 2,
         "bem2d: warning: the boundary system is singular", 32},
        // Nothing to solve: reached at once, and no library call sees an empty block.
        {"no elements", "No elements\n0 0\nnodes\nelements\n", "--fast", 0, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = scratch_folder("fast-status");
        write_file(folder / "input.dat", c.deck);
        const RunResult r = run_bem2d_in(folder, "", "", c.arguments);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.rfind(c.warning, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), *c.warning ? 1 : 0) << r.err;
        const auto report = records_of(r.file("output.dat"));
        EXPECT_EQ(std::stoi(report[5].substr(27)), c.status) << report[5];
        EXPECT_EQ(records_of(r.file("phi_boundary.plt")).size(), c.boundary_records);  // results still written
    }
}

// The edges of the interior pass hold for --fast too: no elements gives exact zeros, and a field
// point on a node gives NaN there and nowhere else.
TEST(FastRun, NoElementsAndAPointOnANode) {
    const auto empty = scratch_folder("fast-no-elements");
    write_file(empty / "input.dat", "Empty\n0 2\nnodes\nelements\nfield points\n1 0.5 0.25\n2 -1 3\n");
    const RunResult none = run_bem2d_in(empty, "", "", "--fast");
    ASSERT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.file("phi_domain.plt"),
              "     0.50000000E+00    0.25000000E+00    0.00000000E+00\r\n"
              "    -0.10000000E+01    0.30000000E+01    0.00000000E+00\r\n");

    // u = x on the unit square: u = 0 and 1 on the sides x = 0 and 1, no flux on the others.
    const auto square_condition = [](std::int32_t, Point mid, Point) {
        if (mid.x == 0.0 || mid.x == 1.0) return BoundaryCondition{1.0, mid.x};
        return BoundaryCondition{2.0, 0.0};
    };
    std::vector<Point> field = {{0.5, 0.0}};  // a node of the bottom side
    for (int k = 1; k < 400; ++k) field.push_back({0.05 + 0.9 * (k % 20) / 19.0, 0.05 + 0.9 * (k / 20) / 19.0});
    const auto on_node = scratch_folder("fast-on-node");
    write_file(on_node / "input.dat", loop_deck("Point on a node", unit_square(8), square_condition, field));
    const RunResult r = run_bem2d_in(on_node, "", "", "--fast");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto domain = records_of(r.file("phi_domain.plt"));
    ASSERT_EQ(domain.size(), field.size());
    EXPECT_EQ(domain[0].substr(37), std::string(15, ' ') + "NaN");
    for (std::size_t k = 1; k < domain.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "record " << k + 1);
        EXPECT_NEAR(std::stod(domain[k].substr(37)), field[k].x, 0.02);
    }
}

}  // namespace
}  // namespace bem2d

namespace bem2d {
namespace {
using namespace testing_support;

// The memory check counts what the fast path takes beyond the arrays: a deck whose arrays
// alone would fit under the limit is refused under --fast, before any output file is opened.
TEST(FastRun, MemoryCheckCountsTheFastPath) {
#ifdef BEM2D_SANITIZE
    GTEST_SKIP() << "AddressSanitizer maps its shadow memory as data: a data limit cannot be tried under it";
#endif
    const std::string deck = "Large\n400000 0\n";  // 37 MB of arrays without the matrix
    const auto plain = scratch_folder("fast-memory-loose"), fast = scratch_folder("fast-memory");
    write_file(plain / "input.dat", deck);
    write_file(fast / "input.dat", deck);
    const std::string limit = "ulimit -d 307200; OMP_NUM_THREADS=1";
    const RunResult loose = run_bem2d_in(plain, limit, "", "--fast --tolerance 0.5");  // sums of a few terms
    const RunResult with = run_bem2d_in(fast, limit, "", "--fast");
    const std::regex refusal(R"(bem2d: not enough memory: the run needs (\d+) bytes, (\d+) are available\n)");
    std::smatch figures;
    EXPECT_EQ(with.status, 1);
    ASSERT_TRUE(std::regex_search(with.err, figures, refusal)) << with.err;
    EXPECT_GT(std::stoull(figures[1]), std::size_t(400000) * 92 + (std::size_t(64) << 20));
    EXPECT_FALSE(std::filesystem::exists(fast / "output.dat"));
    // The same deck asks less at a loose tolerance (fewer expansion terms), and is refused too
    // under this limit: the check names what it needs either way.
    std::smatch loose_figures;
    EXPECT_EQ(loose.status, 1);
    ASSERT_TRUE(std::regex_search(loose.err, loose_figures, refusal)) << loose.err;
    EXPECT_LT(std::stoull(loose_figures[1]), std::stoull(figures[1]));
}

// Under an address-space limit that leaves the linear-algebra library no room for its threads'
// buffers once the compressed inverse has grown, the fast solve hung for ever (the library
// retries the mapping); with the buffers taken first it runs, on fewer threads where the room
// is short, to the same bits as without a limit, or stops with the memory message.
TEST(FastRun, AnAddressSpaceLimitEndsTheRunWithTheSameAnswer) {
#ifdef BEM2D_SANITIZE
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit tried here";
#endif
    const std::string deck = loop_deck("Disk under a limit", disk_polygon(65536, 2.0),
                                       [](std::int32_t, Point mid, Point) { return BoundaryCondition{1.0, mid.x * mid.y}; },
                                       {{0.5, 0.25}});
    const auto free_folder = scratch_folder("fast-limit-none");
    write_file(free_folder / "input.dat", deck);
    const RunResult free = run_bem2d_in(free_folder, "OMP_NUM_THREADS=8", "", "--fast");
    ASSERT_EQ(free.status, 0) << free.err;
    for (const char* kib : {"2000000", "2500000"}) {
        const auto folder = scratch_folder(std::string("fast-limit-") + kib);
        write_file(folder / "input.dat", deck);
        const RunResult limited =
            run_bem2d_in(folder, std::string("ulimit -v ") + kib + "; OMP_NUM_THREADS=8 timeout 300", "", "--fast");
        ASSERT_NE(limited.status, 124) << "still running after 300 s under ulimit -v " << kib;
        if (limited.status == 0) {
            EXPECT_EQ(limited.file("phi_boundary.plt"), free.file("phi_boundary.plt")) << kib;
        } else {
            EXPECT_EQ(limited.status, 1) << limited.err;
            EXPECT_NE(limited.err.find("not enough memory"), std::string::npos) << limited.err;
        }
    }
}

}  // namespace
}  // namespace bem2d
