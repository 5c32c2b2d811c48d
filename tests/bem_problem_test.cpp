// Sizes of the run's arrays, and the refusal of sizes that cannot be had.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "core/bem_problem.h"

namespace bem2d {
namespace {

TEST(BemProblem, ArraysAreExactlySized) {
    struct Case { std::int32_t n, m; std::size_t matrix, per_element, field; };
    for (auto c : {Case{3, 5, 9, 3, 5}, Case{0, 2, 0, 0, 2}, Case{-4, -1, 0, 0, 0}, Case{1, 0, 1, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << "N=" << c.n << " M=" << c.m);
        BemProblem p;
        p.n_elements = c.n;
        p.n_field_points = c.m;
        allocate_problem_arrays(p);
        EXPECT_EQ(p.system_matrix.size(), c.matrix);
        EXPECT_EQ(p.rhs.size(), c.per_element);
        EXPECT_EQ(p.solution.size(), c.per_element);
        EXPECT_EQ(p.pivots.size(), c.per_element);
        EXPECT_EQ(p.colloc_xy.size(), 2 * c.per_element);
        EXPECT_EQ(p.node_xy.size(), 2 * c.per_element);
        EXPECT_EQ(p.element_nodes.size(), 2 * c.per_element);
        EXPECT_EQ(p.bc.size(), 2 * c.per_element);
        EXPECT_EQ(p.normal_xy.size(), 2 * c.per_element);
        EXPECT_EQ(p.field_xy.size(), 2 * c.field);
        EXPECT_EQ(p.field_phi.size(), c.field);
        if (c.matrix > 0) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p.system_matrix.data()) % kArrayAlignment, 0u);
        }
    }
}

TEST(BemProblem, SizesThatCannotBeHadAreRefused) {
    ProblemArray<double> array;
    EXPECT_FALSE(array.allocate(std::numeric_limits<std::size_t>::max() / 4));  // bytes wrap
    EXPECT_FALSE(array.allocate(std::size_t(1) << 60));                            // 8 EiB
    EXPECT_EQ(array.size(), 0u);
    EXPECT_TRUE(array.allocate(7));
    EXPECT_EQ(array.size(), 7u);
}

TEST(BemProblem, MatrixKeptElsewhereIsNotCreated) {
    // The distributed run holds the matrix in blocks over its processes: the record must not
    // take 8·N² bytes beside them, and every other array is sized as usual.
    BemProblem p;
    p.n_elements = 50000;  // 20 GB of matrix, were it created
    p.n_field_points = 3;
    allocate_problem_arrays(p, MatrixStorage::elsewhere);
    EXPECT_EQ(p.system_matrix.size(), 0u);
    EXPECT_EQ(p.system_matrix.data(), nullptr);
    EXPECT_EQ(p.rhs.size(), 50000u);
    EXPECT_EQ(p.element_nodes.size(), 100000u);
    EXPECT_EQ(p.field_xy.size(), 6u);
}

TEST(BemProblemDeathTest, LargestCountsStopWithDiagnostic) {
    BemProblem p;
    p.n_elements = std::numeric_limits<std::int32_t>::max();
    EXPECT_EXIT(allocate_problem_arrays(p), testing::ExitedWithCode(1),
                "not enough memory: the run needs more than 18446744073709551615 bytes, [0-9]+ are available");
}

}  // namespace
}  // namespace bem2d
