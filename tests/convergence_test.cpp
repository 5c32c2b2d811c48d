// Solutions that converge to exact harmonic functions as the boundary is refined.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "bem/boundary_phases.h"
#include "results/results_phases.h"
#include "run_harness.h"

namespace bem2d {
namespace {
using namespace testing_support;

struct Errors {
    double boundary, interior;
};

// Potential prescribed all round a disk polygon of radius 2 (radius 1 would make the pure
// potential problem singular: its logarithmic capacity would be 1).
Errors disk_errors(const Harmonic& h, int n) {
    BemProblem p = polygon_problem(disk_polygon(n, 2.0), [&](std::int32_t, Point mid, Point) {
        return BoundaryCondition{1.0, h.u(mid.x, mid.y)};
    }, points_in_disk(9, 2.0, 0.6));
    solve_densely(p);
    Errors e{0, 0};
    for (int i = 0; i < n; ++i) {
        const Point g = h.gradient(p.colloc_xy[2 * i], p.colloc_xy[2 * i + 1]);
        const double exact_flux = g.x * p.normal_xy[2 * i] + g.y * p.normal_xy[2 * i + 1];
        e.boundary = std::max(e.boundary, std::fabs(p.solution[i] - exact_flux));
    }
    evaluate_field_potentials(p);
    for (int k = 0; k < p.n_field_points; ++k)
        e.interior = std::max(e.interior, std::fabs(p.field_phi[k] - h.u(p.field_xy[2 * k], p.field_xy[2 * k + 1])));
    return e;
}

TEST(Convergence, FluxesAndInteriorPotentialsApproachExactSolutions) {
    for (const Harmonic& h : {kSaddle, kExpCos}) {
        SCOPED_TRACE(h.name);
        Errors previous{};
        for (int n : {32, 64, 128, 256}) {
            const Errors e = disk_errors(h, n);
            std::printf("%-14s N = %4d  max flux error %.3e  max interior error %.3e\n", h.name, n, e.boundary, e.interior);
            if (n > 32) {
                // Constant elements on a smooth boundary: about h² for both; a factor of 3 per
                // halving of the element length leaves room for the coarse levels.
                EXPECT_GT(previous.boundary / e.boundary, 3.0) << "N = " << n;
                EXPECT_GT(previous.interior / e.interior, 3.0) << "N = " << n;
            }
            previous = e;
        }
        // Limits taken from this code's own output at N = 256, with room: the largest flux errors
        // were 8.0e-4 and 3.3e-3, the interior ones 6.0e-5 and 7.9e-5 (x² − y², eˣ cos y).
        EXPECT_LT(previous.boundary, 5e-3);
        EXPECT_LT(previous.interior, 1e-4);
    }
}

}  // namespace
}  // namespace bem2d
