// bem2d --fast against the plain run on the same deck: every file but the interior results
// byte for byte the same (the timing line aside), and the interior results in the same layout
// with potentials that agree to the tolerance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

TEST(FastRun, AgreesWithThePlainRun) {
    const std::string deck = loop_deck("Fast interior", disk_polygon(600, 1.0), mixed_condition, points_in_disk(70, 1.0, 0.999));
    const auto plain_folder = scratch_folder("plain"), fast_folder = scratch_folder("fast");
    write_file(plain_folder / "input.dat", deck);
    write_file(fast_folder / "input.dat", deck);
    const RunResult plain = run_bem2d_in(plain_folder);
    const RunResult fast = run_bem2d_in(fast_folder, "", "", "--fast --tolerance 1e-10");
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(fast.status, 0) << fast.err;
    EXPECT_EQ(fast.err, "");
    EXPECT_EQ(without_timing(fast.out), without_timing(plain.out));
    EXPECT_EQ(without_timing(fast.file("output.dat")), without_timing(plain.file("output.dat")));
    EXPECT_EQ(fast.file("xy.plt"), plain.file("xy.plt"));
    EXPECT_EQ(fast.file("phi_boundary.plt"), plain.file("phi_boundary.plt"));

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
        EXPECT_NEAR(b, a, 1e-8 * std::fabs(a) + 1e-10 * largest);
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
