// The two computations the warnings read: the solve, which must stay dgesv's bit for bit while
// it also estimates the condition, and the interior pass, whose potentials must stay what they
// were while it also sums F at each field point.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "bem/assembly_dispatch.h"
#include "bem/boundary_phases.h"
#include "bem/solve_team.h"
#include "bem/element_influence.h"
#include "results/results_phases.h"
#include "run_harness.h"

extern "C" void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b, const int* ldb,
                       int* info);

namespace bem2d {
namespace {
using namespace testing_support;

BemProblem assembled_disk(int n, int field_per_axis = 0) {
    BemProblem p = polygon_problem(
        disk_polygon(n, 2.0),
        [](std::int32_t i, Point mid, Point) {
            return i % 3 == 0 ? BoundaryCondition{2.0, mid.x} : BoundaryCondition{1.0, mid.x * mid.y};
        },
        points_in_disk(field_per_axis, 2.0, 0.9));
    assemble_rhs(p);
    assemble_matrix(p);
    return p;
}

// The 1-norm condition computed the plain way: A⁻¹ column by column from dgesv on copies.
double exact_reciprocal_condition(const std::vector<double>& a, int n) {
    auto one_norm = [n](const std::vector<double>& m) {
        double norm = 0;
        for (int j = 0; j < n; ++j) {
            double sum = 0;
            for (int i = 0; i < n; ++i) sum += std::fabs(m[std::size_t(j) * n + i]);
            norm = std::max(norm, sum);
        }
        return norm;
    };
    std::vector<double> factors = a, inverse(std::size_t(n) * n, 0.0);
    for (int k = 0; k < n; ++k) inverse[std::size_t(k) * n + k] = 1.0;
    std::vector<int> pivots(n);
    int info = 0;
    dgesv_(&n, &n, factors.data(), &n, pivots.data(), inverse.data(), &n, &info);
    return 1.0 / (one_norm(a) * one_norm(inverse));
}

TEST(Solve, IsDgesvBitForBitAndEstimatesTheCondition) {
    // On both sides of the orders (34 to 99 with OpenBLAS 0.3.21) where dgetrf and dgetrs give
    // other last bits than dgesv.
    for (int n : {24, 64, 150})
        for (bool estimate : {false, true}) {
            SCOPED_TRACE(std::to_string(n) + (estimate ? " with the estimate" : " without"));
            BemProblem p = assembled_disk(n);
            const std::vector<double> a = copy_of(p.system_matrix);
            std::vector<double> factors = a, x = copy_of(p.rhs);
            std::vector<int> pivots(n);
            int info = -99;
            {
                // The same solver threads as the run's solve: OpenBLAS's last bits depend on them.
                const SolveTeam team(n);
                dgesv_(&n, std::array<int, 1>{1}.data(), factors.data(), &n, pivots.data(), x.data(), &n, &info);
            }

            const auto folder = scratch_folder("solve");
            RecordOutput lines = RecordOutput::open_file((folder / "lines").string());
            const SolveStatus status = solve_boundary_system(p, lines, lines, estimate);

            EXPECT_EQ(status.solver_info, info);
            EXPECT_EQ(std::memcmp(p.solution.data(), x.data(), x.size() * sizeof(double)), 0);
            EXPECT_EQ(std::memcmp(p.system_matrix.data(), factors.data(), factors.size() * sizeof(double)), 0);
            EXPECT_EQ(std::memcmp(p.pivots.data(), pivots.data(), pivots.size() * sizeof(int)), 0);
            EXPECT_GT(status.pivot_ratio, 1e-3);
            if (!estimate) {
                EXPECT_TRUE(std::isnan(status.reciprocal_condition));
                continue;
            }
            // dgecon's estimate of ‖A⁻¹‖ never exceeds it, and is rarely far below.
            const double exact = exact_reciprocal_condition(a, n);
            EXPECT_GE(status.reciprocal_condition, exact * (1 - 1e-12));
            EXPECT_LE(status.reciprocal_condition, 3 * exact);
        }
}

// φ of the scalar pass computed here the plain way, element by element.
std::vector<double> plain_scalar_potentials(const BemProblem& p) {
    std::vector<double> phi(p.n_field_points, 0.0);
    for (std::int32_t j = 0; j < p.n_elements; ++j) {
        const double kind = p.bc[2 * j], value = p.bc[2 * j + 1], solved = p.solution[j];
        if (kind != kPotentialPrescribed && kind != kFluxPrescribed) continue;
        const double u = kind == kPotentialPrescribed ? value : solved, q = kind == kPotentialPrescribed ? solved : value;
        const baseline::ElementEnds e = baseline::element_ends(p, j);
        for (std::int32_t i = 0; i < p.n_field_points; ++i) {
            const auto gf = baseline::element_influence(baseline::Lanes1{p.field_xy[2 * i]},
                                                        baseline::Lanes1{p.field_xy[2 * i + 1]}, e);
            phi[i] = (phi[i] + gf.g.v * q) - gf.f.v * u;
        }
    }
    return phi;
}

TEST(InteriorPass, PotentialsUnchangedAndWindingAtEveryLaneWidth) {
    // Points inside and outside the disk in turn, so that every lane position holds both kinds,
    // over more than one tile; one element of another kind, whose F still counts in the sum.
    const int n = 37;
    std::vector<Point> field;
    std::vector<std::int32_t> expected_outside;
    for (int k = 0; k < 1100; ++k) {
        const bool outside = k % 3 == 1 || k % 7 == 0;
        const double r = outside ? 2.5 + 0.001 * k : 1.5 * k / 1100.0, t = 0.1 * k;
        field.push_back({r * std::cos(t), r * std::sin(t)});
        if (outside) expected_outside.push_back(k + 1);
    }
    BemProblem p = polygon_problem(
        disk_polygon(n, 2.0), [](std::int32_t i, Point mid, Point) {
            return i == 5 ? BoundaryCondition{3.0, 0.0} : BoundaryCondition{1.0, mid.x};  // one element of another kind
        },
        field);
    for (std::int32_t j = 0; j < n; ++j) p.solution[j] = 0.25 * j;  // any boundary values do here

    ASSERT_TRUE(force_lane_width(1));
    evaluate_field_potentials(p);
    const std::vector<double> plain = plain_scalar_potentials(p);
    EXPECT_EQ(std::memcmp(p.field_phi.data(), plain.data(), plain.size() * sizeof(double)), 0);

    for (int width : {1, 2, 4}) {
        if (!force_lane_width(width)) continue;
        SCOPED_TRACE(width);
        const FieldPointWinding w = evaluate_field_potentials(p);
        EXPECT_EQ(w.outside, std::int64_t(expected_outside.size()));
        EXPECT_EQ(std::vector<std::int32_t>(w.first_outside, w.first_outside + kFirstFew),
                  std::vector<std::int32_t>(expected_outside.begin(), expected_outside.begin() + kFirstFew));
        EXPECT_EQ(w.on_boundary + w.wound_otherwise + w.undetermined, 0);
    }
    force_lane_width(0);
}

}  // namespace
}  // namespace bem2d
