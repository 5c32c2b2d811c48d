// The three passes over (point, element) pairs: the entries they must hold, and that they do not
// depend on the lane width or the number of threads beyond round-off.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "bem/assembly_dispatch.h"
#include "bem/boundary_phases.h"
#include "bem/element_influence.h"
#include "every_width.h"
#include "fast/matrix_rows.h"
#include "results/results_phases.h"
#include "test_problems.h"

namespace bem2d {
namespace {
using namespace testing_support;

// Mixed conditions on an odd number of elements, so that every form has leftover points.
BemProblem mixed_disk(int n, int m_per_axis) {
    return polygon_problem(
        disk_polygon(n, 2.0),
        [](std::int32_t i, Point mid, Point) {
            return i % 3 == 0 ? BoundaryCondition{2.0, mid.x} : BoundaryCondition{1.0, mid.x * mid.y};
        },
        points_in_disk(m_per_axis, 2.0, 0.9));
}

struct PassResults {
    std::vector<double> rhs, matrix, phi;
};

PassResults run_passes(BemProblem& p) {
    assemble_rhs(p);
    assemble_matrix(p);
    std::copy(p.rhs.data(), p.rhs.data() + p.rhs.size(), p.solution.data());  // any boundary solution does here
    evaluate_field_potentials(p);
    return {copy_of(p.rhs), copy_of(p.system_matrix), copy_of(p.field_phi)};
}

void expect_close(const std::vector<double>& a, const std::vector<double>& b, const char* what) {
    ASSERT_EQ(a.size(), b.size());
    double scale = 0;
    for (double v : a) scale = std::max(scale, std::fabs(v));
    for (std::size_t k = 0; k < a.size(); ++k)
        ASSERT_NEAR(a[k], b[k], 1e-14 * (1 + scale)) << what << " entry " << k;
}

TEST(Assembly, LaneWidthsAndThreadCountsAgreeToRoundOff) {
    // Each pass sizes its team to its pairs, within the run time's thread count: the small deck
    // gives teams smaller than the count, the larger one teams of the whole count.
    for (const auto& [n, m_per_axis] : {std::pair{403, 21}, std::pair{1203, 21}}) {
        SCOPED_TRACE(testing::Message() << "N = " << n);
        BemProblem p = mixed_disk(n, m_per_axis);
        ASSERT_TRUE(force_lane_width(1));
        omp_set_num_threads(1);
        const PassResults reference = run_passes(p);
        for_every_width_and_thread_count([&] {
            const PassResults r = run_passes(p);
            expect_close(reference.rhs, r.rhs, "rhs");
            expect_close(reference.matrix, r.matrix, "matrix");
            expect_close(reference.phi, r.phi, "field_phi");
        });
    }
}

// G and F of an element seen from a point off it, by composite Simpson quadrature of the
// fundamental solution ln(1/r)/2π and of its normal derivative −(r·n)/(2π r²).
std::pair<double, double> quadrature_g_f(Point a, Point b, Point p) {
    const int intervals = 4000;
    const long double length = std::hypot(b.x - a.x, b.y - a.y);
    const long double nx = (b.y - a.y) / length, ny = (a.x - b.x) / length;
    long double g = 0, f = 0;
    for (int k = 0; k <= intervals; ++k) {
        const long double t = (long double)k / intervals;
        const long double rx = a.x + t * (b.x - a.x) - p.x, ry = a.y + t * (b.y - a.y) - p.y;
        const long double r2 = rx * rx + ry * ry;
        const long double w = (k == 0 || k == intervals) ? 1 : (k % 2 ? 4 : 2);
        g += w * -0.5L * std::log(r2);
        f += w * -(rx * nx + ry * ny) / r2;
    }
    const long double scale = length / intervals / 3 / (2 * std::numbers::pi_v<long double>);
    return {double(g * scale), double(f * scale)};
}

TEST(Assembly, MatrixColumnsByKind) {
    // Unit square, 8 elements per side; element 4 has a kind code that is neither 1.0 nor 2.0.
    const auto vertices = unit_square(8);
    BemProblem p = polygon_problem(vertices, [](std::int32_t i, Point, Point) {
        return BoundaryCondition{i == 4 ? 3.0 : (i % 2 ? 1.0 : 2.0), 1.0};
    });
    assemble_matrix(p);
    const std::int32_t n = p.n_elements;
    auto a = [&](int i, int j) { return p.system_matrix[std::size_t(j) * n + i]; };
    const double length = 1.0 / 8;
    for (int j = 0; j < n; ++j) {
        SCOPED_TRACE(testing::Message() << "column " << j);
        for (int i = 0; i < n; ++i) {
            SCOPED_TRACE(testing::Message() << "row " << i);
            if (j == 4) {
                EXPECT_EQ(a(i, j), 0.0);
            } else if (i == j) {
                if (j % 2) EXPECT_NEAR(a(j, j), -length * (1 - std::log(length / 2)) / (2 * std::numbers::pi), 1e-15);
                else EXPECT_EQ(a(j, j), 0.5);
            } else {
                const auto [g, f] = quadrature_g_f(vertices[j], vertices[(j + 1) % n], {p.colloc_xy[2 * i], p.colloc_xy[2 * i + 1]});
                EXPECT_NEAR(a(i, j), j % 2 ? -g : f, 1e-9);
            }
        }
        if (j % 2 == 0 && j != 4) {
            // The neighbours on the same straight side see the element edge-on: F is exactly 0.
            const int same_side = j % 8 == 7 ? j - 1 : j + 1;
            EXPECT_EQ(a(same_side, j), 0.0);
        }
    }
}

TEST(Assembly, PartsOfColumnsAreTheWholeColumns) {
    BemProblem p = mixed_disk(37, 0);
    for (int width : {1, 2, 4}) {
        if (!force_lane_width(width)) continue;
        SCOPED_TRACE(testing::Message() << width << " lanes");
        assemble_matrix(p);
        const std::int32_t n = p.n_elements;
        // Ranges that start and end off every vector boundary, a single row, the diagonal alone.
        const std::pair<std::int32_t, std::int32_t> ranges[] = {{0, n}, {1, 6}, {3, 4}, {5, 36}, {17, 18}, {0, 1}};
        for (std::int32_t j : {0, 4, 17, 36}) {
            for (auto [begin, end] : ranges) {
                SCOPED_TRACE(testing::Message() << "column " << j << ", rows " << begin << ".." << end);
                std::vector<double> part(std::size_t(end - begin) + 1, -7.0);
                assembly_kernels().matrix_column_rows(p, j, begin, end, part.data() + 1);  // off alignment
                // A point may fall into a vector step in one and a single step in the other: the
                // forms agree to round-off, and the scalar form bit for bit.
                for (std::int32_t i = begin; i < end; ++i) {
                    const double whole = p.system_matrix[std::size_t(j) * n + i], got = part[std::size_t(i - begin) + 1];
                    if (width == 1) {
                        ASSERT_EQ(std::memcmp(&got, &whole, 8), 0) << "row " << i;
                    }
                    ASSERT_NEAR(got, whole, 1e-15 * (1 + std::fabs(whole))) << "row " << i;
                }
                EXPECT_EQ(part[0], -7.0);  // nothing written before the range
            }
        }
    }
    force_lane_width(0);
}

// Rows as the cross approximation takes them, against the assembled matrix: every kind in one
// vector step (a potential, a flux, convection, none), the diagonal in every lane position and
// in the odd elements after the last step, ranges that start anywhere.
TEST(Assembly, PartsOfRowsAreTheMatrixRows) {
    ProblemOptions robin;
    robin.robin = true;
    BemProblem p = polygon_problem(
        disk_polygon(39, 2.0),
        [](std::int32_t i, Point mid, Point) {
            const BoundaryCondition kinds[] = {{1.0, mid.x}, {2.0, mid.y}, {3.0, 0.4, 0.7}, {0.0, 5.0}};
            return kinds[i % 4];
        },
        {}, robin);
    const std::int32_t n = p.n_elements;
    for (int width : {1, 2, 4}) {
        if (!force_lane_width(width)) continue;
        SCOPED_TRACE(testing::Message() << width << " lanes");
        assemble_matrix(p);
        const std::pair<std::int32_t, std::int32_t> ranges[] = {{0, n}, {1, 6}, {3, 4}, {5, 38}, {17, 22}, {0, 1}};
        for (std::int32_t i = 0; i < n; ++i)
            for (auto [begin, end] : ranges) {
                SCOPED_TRACE(testing::Message() << "row " << i << ", columns " << begin << ".." << end);
                std::vector<double> part(std::size_t(end - begin) + 2, -7.0);
                assembly_kernels().matrix_row_columns(p, i, begin, end, part.data() + 1);
                for (std::int32_t j = begin; j < end; ++j) {
                    const double whole = p.system_matrix[std::size_t(j) * n + i], got = part[std::size_t(j - begin) + 1];
                    if (j % 4 == 3) {
                        ASSERT_EQ(got, 0.0) << "column " << j;
                    }
                    ASSERT_NEAR(got, whole, 1e-15 * (1 + std::fabs(whole))) << "column " << j;
                }
                EXPECT_EQ(part.front(), -7.0);  // nothing written outside the range
                EXPECT_EQ(part.back(), -7.0);
            }
    }
    force_lane_width(0);
}

TEST(Assembly, PureFluxRowsSumToZeroOnConvexRegion) {
    BemProblem p = polygon_problem(disk_polygon(61, 1.3), [](std::int32_t, Point, Point) {
        return BoundaryCondition{2.0, 0.0};
    });
    assemble_matrix(p);
    const std::int32_t n = p.n_elements;
    for (int i = 0; i < n; ++i) {
        double row = 0;
        for (int j = 0; j < n; ++j) row += p.system_matrix[std::size_t(j) * n + i];
        EXPECT_NEAR(row, 0.0, 1e-13) << "row " << i;
    }
}

TEST(Assembly, UniformPotentialGivesZeroRightHandSide) {
    BemProblem p = polygon_problem(disk_polygon(50, 1.0), [](std::int32_t, Point, Point) {
        return BoundaryCondition{1.0, 4.25};
    });
    assemble_rhs(p);
    for (int i = 0; i < p.n_elements; ++i) EXPECT_NEAR(p.rhs[i], 0.0, 1e-12) << "entry " << i;
}

TEST(Assembly, ElementsOfOtherKindsContributeNothing) {
    // Element 2 of another kind adds nothing, whatever its prescribed value and whatever the
    // solve left in its entry of the solution: the passes give what a potential of 0 with a flux of 0
    // on that element gives (and not, say, the boundary values of the element before it).
    auto passes = [](double kind, double value, double solved) {
        BemProblem p = polygon_problem(disk_polygon(9, 1.0), [&](std::int32_t i, Point, Point) {
            return i == 2 ? BoundaryCondition{kind, value} : BoundaryCondition{i % 2 ? 1.0 : 2.0, 0.7};
        }, {{0.1, 0.2}, {-0.3, 0.4}});
        assemble_rhs(p);
        std::vector<double> results = copy_of(p.rhs);
        std::copy(results.begin(), results.end(), p.solution.data());
        p.solution[2] = solved;
        evaluate_field_potentials(p);
        results.insert(results.end(), p.field_phi.data(), p.field_phi.data() + p.field_phi.size());
        return results;
    };
    const auto nothing = passes(1.0, 0.0, 0.0);
    const double other_kinds[] = {0.0, 1.5, 3.0, std::nextafter(1.0, 2.0), std::numeric_limits<double>::quiet_NaN()};
    for (double kind : other_kinds) {
        for (double value : {5.0, -11.0}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << ", value " << value);
            EXPECT_EQ(passes(kind, value, 3 * value), nothing);
        }
    }
}

TEST(Assembly, InteriorPotentialOfConstantBoundaryValues) {
    // u = c on every element and q = 0 (the solution of that problem): φ = c inside, because the
    // F of all elements seen from an interior point add up to −1.
    const double c = -2.5;
    BemProblem p = polygon_problem(unit_square(6), [&](std::int32_t, Point, Point) {
        return BoundaryCondition{1.0, c};
    }, {{0.5, 0.5}, {0.1, 0.9}, {0.73, 0.2}});
    for (int j = 0; j < p.n_elements; ++j) p.solution[j] = 0.0;
    evaluate_field_potentials(p);
    for (int i = 0; i < p.n_field_points; ++i) EXPECT_NEAR(p.field_phi[i], c, 1e-13);
}

// G and F of element j seen from the true midpoint of element i, in long double by the closed
// forms, which lose nothing near the element: the midpoint (x1 + x2)/2 of two doubles is exact
// in long double, and the normal is the element's own.
std::pair<long double, long double> at_true_midpoint(const BemProblem& p, std::int32_t i, std::int32_t j) {
    const baseline::ElementEnds own = baseline::element_ends(p, i), e = baseline::element_ends(p, j);
    const long double px = ((long double)own.x1 + own.x2) / 2, py = ((long double)own.y1 + own.y2) / 2;
    const long double dx1 = e.x1 - px, dy1 = e.y1 - py, dx2 = e.x2 - px, dy2 = e.y2 - py;
    const long double d = e.nx * dx1 + e.ny * dy1, a = std::fabs(d);
    const long double s1 = e.nx * dy1 - e.ny * dx1, s2 = e.nx * dy2 - e.ny * dx2;
    const long double length = std::hypot((long double)e.x2 - e.x1, (long double)e.y2 - e.y1);
    const long double dtheta = std::atan2(s2, a) - std::atan2(s1, a);
    const long double two_pi = 2 * std::numbers::pi_v<long double>;
    const long double g = (s1 * std::log(std::hypot(dx1, dy1)) + length - s2 * std::log(std::hypot(dx2, dy2)) - a * dtheta) / two_pi;
    return {g, (d < 0 ? dtheta : -dtheta) / two_pi};
}

// A collocation point is stored as the rounded midpoint, up to half a unit in the last place
// off its element; the system amplifies that as N² where the potential is prescribed. The
// entries of an element's own row and its neighbours' are those of the true midpoint, in the
// matrix columns at every width and in the rows of the compressed blocks, to round-off; at the
// stored point they would be off by the offset over the element length.
TEST(Assembly, NearEntriesSeeTheTrueMidpoint) {
    // Entries of these disks are at most about 0.01 (G) and 0.5 (the free term): round-off is a
    // few 10⁻¹⁸; the offset of a midpoint over an element length is 10⁻¹⁴ to 10⁻¹².
    constexpr double kTolerance = 1e-16;
    for (const Point centre : {Point{0, 0}, Point{1000, -1000}}) {
        SCOPED_TRACE(testing::Message() << "disk about (" << centre.x << ", " << centre.y << ")");
        BemProblem p = polygon_problem(disk_polygon(1024, 2.0, centre), [](std::int32_t i, Point, Point) {
            return BoundaryCondition{i % 2 ? 1.0 : 2.0, 0.0};
        });
        const std::int32_t n = p.n_elements;
        double largest_offset = 0;
        for (std::size_t k = 0; k < 2 * std::size_t(n); ++k) largest_offset = std::max(largest_offset, std::fabs(p.colloc_offset_xy[k]));
        ASSERT_GT(largest_offset, 0.0) << "no midpoint of this disk is rounded";
        // The entry of column j at row i: −G for a potential prescribed, H for a flux.
        auto expected = [&](std::int32_t i, std::int32_t j) {
            const auto [g, f] = at_true_midpoint(p, i, j);
            return j % 2 ? double(-g) : (i == j ? 0.5 : double(f));
        };
        auto near = [n](std::int32_t k) { return (k + n) % n; };
        double worst = 0;
        for (int width : {1, 2, 4}) {
            if (!force_lane_width(width)) continue;
            SCOPED_TRACE(testing::Message() << width << " lanes");
            assemble_matrix(p);
            for (std::int32_t j = 0; j < n; ++j)
                for (std::int32_t i = near(j - 2), k = 0; k < 5; i = near(i + 1), ++k) {
                    const double error = std::fabs(p.system_matrix[std::size_t(j) * n + i] - expected(i, j));
                    ASSERT_LE(error, kTolerance) << "column " << j << ", row " << i;
                    worst = std::max(worst, error);
                }
        }
        force_lane_width(0);
        std::vector<double> entries(static_cast<std::size_t>(n));
        for (std::int32_t i = 0; i < n; i += 7) {
            matrix_row_columns(p, i, 0, n, entries.data());
            for (std::int32_t j = near(i - 2), k = 0; k < 5; j = near(j + 1), ++k)
                ASSERT_LE(std::fabs(entries[std::size_t(j)] - expected(i, j)), kTolerance) << "row " << i << ", column " << j;
        }
        // The neighbours' entries at the stored points, as the kernel saw them before.
        double at_stored_points = 0;
        for (std::int32_t j = 0; j < n; ++j)
            for (const std::int32_t i : {near(j - 1), near(j + 1)}) {
                const auto gf = baseline::element_influence(baseline::Lanes1{p.colloc_xy[2 * std::size_t(i)]},
                                                            baseline::Lanes1{p.colloc_xy[2 * std::size_t(i) + 1]},
                                                            baseline::element_ends(p, j));
                at_stored_points = std::max(at_stored_points, std::fabs((j % 2 ? -gf.g.v : gf.f.v) - expected(i, j)));
            }
        EXPECT_GT(at_stored_points, 10 * kTolerance) << "the stored points are no test of the offsets";
        std::printf("largest offset %.2e: near entries off by %.2e, at the stored points by %.2e\n", largest_offset, worst,
                    at_stored_points);
    }
}

}  // namespace
}  // namespace bem2d
