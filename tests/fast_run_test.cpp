// bem2d --fast against the plain run on the same deck: every file but the interior results
// byte for byte the same (the timing line aside), and the interior results in the same layout
// with potentials that agree to the tolerance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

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

}  // namespace
}  // namespace bem2d
