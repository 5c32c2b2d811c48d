// Whole runs with --gradient: grad_domain.plt's records, and the file rules: created and written
// only when asked for, replaced by the run that writes it, left as it was by any other.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "run_harness.h"

namespace bem2d {
namespace {
using namespace testing_support;

// u = x on the unit square: potential 0 and 1 on the sides x = 0 and x = 1, insulated top and
// bottom. Its gradient is (1, 0).
BoundaryCondition u_is_x(std::int32_t, Point mid, Point normal) {
    if (std::fabs(normal.x) > 0.5) return {1.0, mid.x};
    return {2.0, 0.0};
}

TEST(GradientRun, RecordsOfGradDomain) {
    const std::vector<Point> field = {{0.25, 0.5}, {0.5, 0.0}, {0.75, 0.625}, {0.375, 0.25}};
    const std::string deck = loop_deck("Gradient of u = x", unit_square(8), u_is_x, field);
    for (const char* arguments : {"--gradient", "--fast --gradient"}) {
        SCOPED_TRACE(arguments);
        const RunResult r = run_deck("gradient-records", deck, arguments);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto domain = records_of(r.file("phi_domain.plt")), gradient = records_of(r.file("grad_domain.plt"));
        ASSERT_EQ(gradient.size(), field.size());
        EXPECT_EQ(r.file("grad_domain.plt").size(), field.size() * 75);  // 73 characters and CR LF each
        for (std::size_t k = 0; k < field.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "record " << k + 1 << ": " << gradient[k]);
            ASSERT_EQ(gradient[k].size(), 73u);
            EXPECT_EQ(gradient[k].substr(0, 37), domain[k].substr(0, 37));  // the blank, x and y as phi_domain.plt has them
            if (k == 1) {  // on a node
                EXPECT_EQ(domain[k].substr(37), std::string(15, ' ') + "NaN");
                for (const std::size_t at : {37, 55}) EXPECT_FALSE(std::isfinite(std::stod(gradient[k].substr(at, 18))));
                continue;
            }
            const double exact[2] = {1.0, 0.0};
            for (int c = 0; c < 2; ++c) {
                const std::string text = gradient[k].substr(37 + 18 * std::size_t(c), 18);
                EXPECT_EQ(text.find_first_not_of(' '), text[text.find_first_not_of(' ')] == '-' ? 3u : 4u) << text;
                EXPECT_NEAR(std::stod(text), exact[c], 2e-3) << text;
            }
        }
    }
}

TEST(GradientRun, WrittenOnlyWhenAskedFor) {
    const auto folder = scratch_folder("gradient-files");
    const std::string earlier = "an earlier run's gradient\r\n";
    write_file(folder / "input.dat", loop_deck("Gradient files", unit_square(4), u_is_x, {{0.5, 0.5}}));

    // Without the option the file is neither created nor touched, and the other files are
    // those of a run with it.
    const RunResult plain = run_bem2d_in(folder);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "grad_domain.plt"));
    const std::string phi_domain = plain.file("phi_domain.plt"), phi_boundary = plain.file("phi_boundary.plt");
    write_file(folder / "grad_domain.plt", earlier);
    ASSERT_EQ(run_bem2d_in(folder).status, 0);
    EXPECT_EQ(read_file(folder / "grad_domain.plt"), earlier);

    // With it the run replaces the file, and writes the others as before.
    const RunResult asked = run_bem2d_in(folder, "", "", "--gradient");
    ASSERT_EQ(asked.status, 0) << asked.err;
    EXPECT_EQ(records_of(asked.file("grad_domain.plt")).size(), 1u);
    EXPECT_EQ(asked.file("phi_domain.plt"), phi_domain);
    EXPECT_EQ(asked.file("phi_boundary.plt"), phi_boundary);

    // No field points: no record, so the file keeps what it had, as phi_domain.plt does.
    write_file(folder / "grad_domain.plt", earlier);
    write_file(folder / "input.dat", loop_deck("No field points", unit_square(4), u_is_x));
    ASSERT_EQ(run_bem2d_in(folder, "", "", "--gradient").status, 0);
    EXPECT_EQ(read_file(folder / "grad_domain.plt"), earlier);

    // A deck that cannot be read stops the run before any output file is opened.
    const auto missing = scratch_folder("gradient-no-deck");
    EXPECT_NE(run_bem2d_in(missing, "", "", "--gradient").status, 0);
    EXPECT_FALSE(std::filesystem::exists(missing / "grad_domain.plt"));

    const RunResult help = run_bem2d_in(missing, "", "", "--help");
    EXPECT_NE(help.out.find("  --gradient "), std::string::npos) << help.out;
}

}  // namespace
}  // namespace bem2d
