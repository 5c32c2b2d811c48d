// "phi_domain.plt" from write_field_potentials, which formats its records in parallel batches:
// every record in its place and byte for byte the serial formatting, across batch boundaries.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "core/record_output.h"
#include "results/results_phases.h"
#include "run_harness.h"

namespace bem2d {
namespace {
using namespace testing_support;

TEST(FieldRecords, ParallelBatchesKeepTheSerialRecordsInOrder) {
    BemProblem p;
    p.n_field_points = (1 << 18) + 3;  // past one batch of records
    const std::size_t m = std::size_t(p.n_field_points);
    p.field_xy.allocate(2 * m);
    p.field_phi.allocate(m);
    for (std::size_t i = 0; i < m; ++i) {
        p.field_xy[2 * i] = double(i);
        p.field_xy[2 * i + 1] = -std::ldexp(1.0 + 1e-3 * double(i % 1000), int(i % 2100) - 1070);  // subnormals too
        p.field_phi[i] = i % 97 == 0 ? std::nan("") : std::sin(double(i)) * 1e-3;
    }
    const auto folder = scratch_folder("field-records");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    {
        RecordOutput file = RecordOutput::open_file("phi_domain.plt");
        write_field_potentials(p, file);
    }
    std::filesystem::current_path(previous);
    const auto records = records_of(read_file(folder / "phi_domain.plt"));
    ASSERT_EQ(records.size(), m);
    // Three records as the layout gives them, apart from the formatter compared with below: a
    // subnormal coordinate and a potential that is not a number, an ordinary value, and the
    // three-digit exponent in place of the E.
    EXPECT_EQ(records[0], "     0.00000000E+00   -0.79050503-322               NaN");
    EXPECT_EQ(records[1], "     0.10000000E+01   -0.15810101-321    0.84147098E-03");
    EXPECT_EQ(records[97], "     0.97000000E+02   -0.13741079-292               NaN");
    char expected[56] = {' '};
    for (std::size_t i = 0; i < m; ++i) {
        format_exponent_field(p.field_xy[2 * i], expected + 1);
        format_exponent_field(p.field_xy[2 * i + 1], expected + 19);
        format_exponent_field(p.field_phi[i], expected + 37);
        ASSERT_EQ(records[i], std::string(expected, 55)) << "record " << i + 1;
    }
}

}  // namespace
}  // namespace bem2d
