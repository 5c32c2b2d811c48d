// The fixed-layout fields of the results: the 18-column exponent field of "phi_domain.plt",
// the 11-column fixed-point field and the timing line.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/floating_point_mode.h"
#include "results/results_phases.h"
#include "results/run_timing.h"

namespace bem2d {
namespace {

// Compares the formatted fields with exact text, blanks included, then checks the timing line and
// the clocks that supply such figures. The formatters fill a caller's array of exactly the field
// width, leaving no room for a terminator, so the tests build each string with an explicit length.
// The exponent cases run twice, the second time in flush-to-zero mode.
std::string blanks(int n) { return std::string(n, ' '); }

TEST(ExponentField, Cases) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double value;
        // The mantissa starts with 0 and its first decimal is nonzero unless the value is zero, so
        // the exponent is one above the usual scientific one: 1e100 is 0.1 times ten to the 101. A
        // third exponent digit takes the place of the E, which keeps the width at 18.
        std::string field;
    } cases[] = {
        {"one half", 0.5, blanks(4) + "0.50000000E+00"},
        {"a quarter", 0.25, blanks(4) + "0.25000000E+00"},
        {"negative", -1.5, blanks(3) + "-0.15000000E+01"},
        {"small", 1e-5, blanks(4) + "0.10000000E-04"},
        {"three-digit exponent drops the E", 1e100, blanks(4) + "0.10000000+101"},
        {"negative three-digit exponent", -2.5e-120, blanks(3) + "-0.25000000-119"},
        {"zero", 0.0, blanks(4) + "0.00000000E+00"},
        {"negative zero has no sign", -0.0, blanks(4) + "0.00000000E+00"},
        {"rounding carries into the exponent", 0.999999999, blanks(4) + "0.10000000E+01"},
        {"carry from 99.9999996", 99.9999996, blanks(4) + "0.10000000E+03"},
        {"no carry just below", 0.99999999, blanks(4) + "0.99999999E+00"},
        {"eight digits rounded", 3.14159265358979, blanks(4) + "0.31415927E+01"},
        {"exponent 99 stays with E", 1.5e98, blanks(4) + "0.15000000E+99"},
        {"carry to exponent 100", 9.999999999e99, blanks(4) + "0.10000000+101"},
        {"largest double", std::numeric_limits<double>::max(), blanks(4) + "0.17976931+309"},
        {"smallest subnormal", 4.9406564584124654e-324, blanks(4) + "0.49406565-323"},
        {"not a number", std::nan(""), blanks(15) + "NaN"},
        {"infinity", inf, blanks(10) + "Infinity"},
        {"negative infinity", -inf, blanks(9) + "-Infinity"},
    };
    for (bool run_mode : {false, true}) {
        // Declared before the mode is set and destroyed at the end of each pass, so that flushing
        // does not carry over into later tests. The smallest subnormal must print the same in both
        // passes.
        const SubnormalsAsTheyAre restore_afterwards;
        if (run_mode) set_flush_to_zero_mode();
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (run_mode ? ", run mode" : ""));
            char field[18];
            format_exponent_field(c.value, field);
            EXPECT_EQ(std::string(field, 18), c.field);
        }
    }
}

TEST(FixedField, Cases) {
    struct Case {
        double value;
        // Rounding comes before the width check: 99999999.994 becomes 99999999.99 and just fills
        // 11 columns, while 99999999.996 rounds to 100000000.00, needs 12, and gives asterisks.
        std::string field;
    } cases[] = {
        {1.5, blanks(7) + "1.50"},
        {0.05, blanks(7) + "0.05"},
        {0.0, blanks(7) + "0.00"},
        {-1.0, blanks(6) + "-1.00"},
        {1234.567, blanks(4) + "1234.57"},
        {99999999.994, "99999999.99"},
        {99999999.996, std::string(11, '*')},
        {1e8, std::string(11, '*')},
        {1e300, std::string(11, '*')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        char field[11];
        format_fixed_field(c.value, field);
        EXPECT_EQ(std::string(field, 11), c.field);
    }
}

TEST(TimingLine, LayoutAndClocks) {
    const auto line = timing_line(12.345, 3.5f);
    EXPECT_EQ(std::string(line.data(), line.size()),
              " Total CPU time, wall-clock time used =      12.35 (sec),       3.50 (sec)");

    // CPU time never runs backwards and counts this thread's work.
    const double before = process_cpu_seconds();
    // Volatile makes every store count, so the compiler cannot drop the loop and leave no CPU time
    // to measure.
    volatile double sink = 0;
    for (int k = 0; k < 20000000; ++k) sink = sink + std::sqrt(double(k));
    EXPECT_GT(process_cpu_seconds(), before);

    // One processor: the wall-clock figure is the process's CPU time, user plus system.
    std::array<float, 2> parts{-7, -7};
    // The parts start at -7, so the checks for nonnegative values fail if the call leaves either
    // one unwritten.
    const float one = elapsed_seconds_for(1, parts);
    EXPECT_EQ(one, parts[0] + parts[1]);
    EXPECT_GE(parts[0], 0.0f);
    EXPECT_GE(parts[1], 0.0f);
    // Several: seconds since the process started, in whole milliseconds, second part zero.
    const float several = elapsed_seconds_for(4, parts);
    EXPECT_EQ(parts[1], 0.0f);
    EXPECT_EQ(several, parts[0]);
    EXPECT_GT(several, 0.0f);
    // A time such as 0.123 has no exact float form, so the product can miss a whole number
    // slightly. The tolerance of 0.01 allows for that but still rejects half a millisecond.
    EXPECT_NEAR(several * 1000.0f, std::round(several * 1000.0f), 1e-2);  // whole milliseconds
}

}  // namespace
}  // namespace bem2d
