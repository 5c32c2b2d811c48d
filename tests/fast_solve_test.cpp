// The fast solve against the dense one on the same boundaries: the boundary values within
// 1e-8 of the dense ones, relative to the largest, at the default tolerance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "bem/boundary_phases.h"
#include "fast/boundary_system.h"
#include "fast/fast_solve.h"
#include "test_problems.h"

extern "C" void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b, const int* ldb,
                       int* info);

namespace bem2d {
namespace {
using namespace testing_support;

std::vector<double> dense_solution(BemProblem& p) {
    assemble_rhs(p);
    assemble_matrix(p);
    const int n = p.n_elements, one = 1;
    int info = 0;
    dgesv_(&n, &one, p.system_matrix.data(), &n, p.pivots.data(), p.rhs.data(), &n, &info);
    EXPECT_EQ(info, 0);
    return copy_of(p.rhs);
}

double largest_difference(const std::vector<double>& a, const std::vector<double>& b) {
    double scale = 0, diff = 0;
    for (std::size_t k = 0; k < a.size(); ++k) {
        scale = std::max(scale, std::fabs(a[k]));
        diff = std::max(diff, std::fabs(a[k] - b[k]));
    }
    return scale > 0 ? diff / scale : diff;
}

BoundaryCondition dirichlet_xy(std::int32_t, Point mid, Point) { return {1.0, mid.x * mid.x - mid.y * mid.y}; }
BoundaryCondition mixed_xy(std::int32_t i, Point mid, Point n) {
    if (i % 3 == 0) return {2.0, n.x};  // du/dn of u = x
    return {1.0, mid.x};
}

struct Case {
    const char* name;
    std::vector<Point> vertices;
    BcRule bc;
};

TEST(FastSolve, MatchesTheDenseSolve) {
    const Case cases[] = {
        {"disk 1000 potential", disk_polygon(1000, 1.0), dirichlet_xy},
        {"disk 777 mixed", disk_polygon(777, 2.0), mixed_xy},
        {"square 4x300 mixed", unit_square(300), mixed_xy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BemProblem dense = polygon_problem(c.vertices, c.bc);
        const std::vector<double> expected = dense_solution(dense);
        BemProblem fast = polygon_problem(c.vertices, c.bc);
        const BoundarySystem system = direct_boundary_system(fast);
        std::vector<double> x(std::size_t(fast.n_elements));
        const FastSolveReport report = fast_solve(fast, system, FastSolveSettings{}, x.data());
        const double diff = largest_difference(expected, x);
        std::printf("%-24s N=%6d iterations %3d  residual %.2e  prec %.2e  rank %d  difference %.2e\n", c.name,
                    fast.n_elements, report.gmres.iterations, report.gmres.residual,
                    report.gmres.preconditioned_residual, report.largest_rank, diff);
        EXPECT_EQ(report.status, 0);
        EXPECT_LE(diff, 1e-8);
    }
}

}  // namespace
}  // namespace bem2d
