// The fast solve against the dense one on the same boundaries: the boundary values within
// 1e-8 of the dense ones, relative to the largest, at the default tolerance. And its
// preconditioner, the compressed inverse, against the matrix.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <utility>

#include "bem/boundary_phases.h"
#include "core/deck_text.h"
#include "core/input_deck.h"
#include "results/results_phases.h"
#include "fast/boundary_system.h"
#include "fast/cluster_tree.h"
#include "fast/compressed_inverse.h"
#include "fast/fast_solve.h"
#include "fast/fast_phases.h"
#include "fast/gmres.h"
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
    std::copy(p.rhs.data(), p.rhs.data() + p.rhs.size(), p.solution.data());
    dgesv_(&n, &one, p.system_matrix.data(), &n, p.pivots.data(), p.solution.data(), &n, &info);
    EXPECT_EQ(info, 0);
    return copy_of(p.solution);
}

// Relative to the largest of a; NaN against NaN is no difference, NaN against a number infinite.
double largest_difference(const std::vector<double>& a, const std::vector<double>& b) {
    double scale = 0, diff = 0;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (std::isnan(a[k]) || std::isnan(b[k])) {
            if (std::isnan(a[k]) != std::isnan(b[k])) return INFINITY;
            continue;
        }
        scale = std::max(scale, std::fabs(a[k]));
        diff = std::max(diff, std::fabs(a[k] - b[k]));
    }
    return scale > 0 ? diff / scale : diff;
}

// A polygon through the corners, each side cut into per_side equal elements.
std::vector<Point> cut_polygon(const std::vector<Point>& corners, int per_side) {
    std::vector<Point> v;
    for (std::size_t s = 0; s < corners.size(); ++s) {
        const Point a = corners[s], b = corners[(s + 1) % corners.size()];
        for (int k = 0; k < per_side; ++k) v.push_back({a.x + (b.x - a.x) * k / per_side, a.y + (b.y - a.y) * k / per_side});
    }
    return v;
}

std::vector<Point> ellipse(int n, double a, double b, Point centre = {0, 0}, bool clockwise = false) {
    std::vector<Point> v;
    for (int k = 0; k < n; ++k) {
        const double t = (clockwise ? -1 : 1) * 2 * std::numbers::pi * k / n;
        v.push_back({centre.x + a * std::cos(t), centre.y + b * std::sin(t)});
    }
    return v;
}

// u = x² − y² + x: potential where kind 1, its normal derivative where kind 2.
BoundaryCondition u_of(double kind, Point mid, Point n) {
    if (kind == 1.0) return {1.0, mid.x * mid.x - mid.y * mid.y + mid.x};
    return {2.0, (2 * mid.x + 1) * n.x - 2 * mid.y * n.y};
}
BoundaryCondition potential_all_round(std::int32_t, Point mid, Point n) { return u_of(1.0, mid, n); }
BoundaryCondition every_third_flux(std::int32_t i, Point mid, Point n) { return u_of(i % 3 == 0 ? 2.0 : 1.0, mid, n); }
BoundaryCondition flux_all_round(std::int32_t, Point mid, Point n) { return u_of(2.0, mid, n); }

// The plate [0, K]² with K × K holes of radius 0.3: potential outside, flux on the holes.
BemProblem plate_problem(int holes_per_side, int per_side, int per_hole) {
    const double k = holes_per_side;
    std::vector<std::vector<Point>> loops = {cut_polygon({{0, 0}, {k, 0}, {k, k}, {0, k}}, per_side)};
    for (int a = 0; a < holes_per_side; ++a)
        for (int b = 0; b < holes_per_side; ++b) loops.push_back(ellipse(per_hole, 0.3, 0.3, {a + 0.5, b + 0.5}, true));
    std::vector<Point> field;
    for (int a = 0; a < holes_per_side; ++a)
        for (int b = 0; b < holes_per_side; ++b) field.push_back({a + 0.05, b + 0.05}), field.push_back({a + 0.5, b + 0.95});
    const double outer = 4.0 * per_side;
    return loops_problem(loops, [outer](std::int32_t i, Point mid, Point n) { return u_of(i < outer ? 1.0 : 2.0, mid, n); },
                         field);
}

struct Case {
    const char* name;
    std::function<BemProblem()> make;
    int status = 0;
};

TEST(FastSolve, BoundaryAndInteriorMatchTheDenseSolve) {
    const std::vector<Point> inside_disk = points_in_disk(9, 2.0, 0.9);
    const Case cases[] = {
        // One element from its node back to it: no length, no normal, values that are not numbers
        // on both paths; the fast one says it did not converge.
        {"one element, flux", [] { return polygon_problem({{0, 0}}, flux_all_round); }, 1},
        {"triangle, potential", [] { return polygon_problem({{0, 0}, {1, 0}, {0, 1}}, potential_all_round); }},
        {"disk 1000, potential", [&] { return polygon_problem(disk_polygon(1000, 2.0), potential_all_round, inside_disk); }},
        {"disk 777, mixed", [&] { return polygon_problem(disk_polygon(777, 2.0), every_third_flux, inside_disk); }},
        {"disk 2001, potential", [&] { return polygon_problem(disk_polygon(2001, 2.0), potential_all_round, inside_disk); }},
        {"L-shape 6x150, mixed", [] {
             return polygon_problem(cut_polygon({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, 150), every_third_flux,
                                    {{0.5, 0.5}, {1.5, 0.5}, {0.5, 1.5}, {0.99, 0.99}});
         }},
        {"plate 5x5 holes, mixed", [] { return plate_problem(5, 120, 48); }},
        {"two loops 1/100 element apart", [] {
             const double h = 1.0 / 200, gap = h / 100;
             return loops_problem({cut_polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 200),
                                   cut_polygon({{1 + gap, 0}, {2 + gap, 0}, {2 + gap, 1}, {1 + gap, 1}}, 200)},
                                  every_third_flux, {{0.5, 0.5}, {1.5, 0.5}, {1 - h, 0.5}});
         }},
        {"ellipse aspect 100, potential", [] {
             return polygon_problem(ellipse(1200, 1.0, 0.01), potential_all_round, {{0, 0}, {0.5, 0.001}, {-0.9, 0}});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BemProblem dense = c.make();
        const std::vector<double> expected = dense_solution(dense);
        evaluate_field_potentials(dense);
        BemProblem fast = c.make();
        const BoundarySystem system = multipole_boundary_system(fast, 1e-12);
        std::vector<double> x(std::size_t(fast.n_elements));
        const FastSolveReport report = fast_solve(fast, system, FastSolveSettings{}, x.data());
        std::copy(x.begin(), x.end(), fast.solution.data());
        evaluate_field_potentials(fast);
        const double boundary = largest_difference(expected, x);
        const double interior = largest_difference(copy_of(dense.field_phi), copy_of(fast.field_phi));
        // The note of the largest differences, case by case.
        std::printf("%-32s N = %5d: %3d iterations, residual %.1e, boundary %.1e, interior %.1e\n", c.name,
                    fast.n_elements, report.gmres.iterations, report.gmres.error_estimate, boundary, interior);
        EXPECT_EQ(report.status, c.status);
        EXPECT_LE(boundary, 1e-8);
        EXPECT_LE(interior, 1e-8);
    }
}

// The stop judges the error, not the preconditioned residual: with a preconditioner that leaves
// a few slow directions (here none at all, on a matrix with five singular values of 1e-3), the
// residual M·r of an answer still 1e-3 times its error away is small, and only dividing by the
// smallest singular value GMRES has seen keeps the answer within the tolerance.
TEST(FastSolve, GmresStopsOnTheErrorWhereThePreconditionerLeavesSlowDirections) {
    const int n = 300;
    std::vector<double> a(std::size_t(n) * n), exact(n), b(n, 0.0), x(n);
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) a[i + std::size_t(j) * n] = 0.02 * std::sin(1.3 * i + 0.7 * j * j) / std::sqrt(n);
        a[j + std::size_t(j) * n] += j % 60 == 0 ? 1e-3 : 1.0;
        exact[j] = std::cos(0.1 * j) + 0.5;
    }
    LinearOperator product{n, [&](const double* in, double* out) {
                               for (int i = 0; i < n; ++i) out[i] = 0.0;
                               for (int j = 0; j < n; ++j)
                                   for (int i = 0; i < n; ++i) out[i] += a[i + std::size_t(j) * n] * in[j];
                           }};
    product.apply(exact.data(), b.data());
    for (const double tolerance : {1e-6, 1e-9}) {
        SCOPED_TRACE(tolerance);
        GmresSettings settings;
        settings.tolerance = tolerance;
        const GmresResult r = solve_gmres(product, [](double*) {}, b.data(), x.data(), settings);
        ASSERT_TRUE(r.converged) << r.error_estimate;
        EXPECT_LT(r.smallest_singular_value, 2e-3);
        double error = 0.0, largest = 0.0;
        for (int k = 0; k < n; ++k) {
            error = std::max(error, std::fabs(x[k] - exact[k]));
            largest = std::max(largest, std::fabs(exact[k]));
        }
        EXPECT_LE(error / largest, tolerance);
        EXPECT_LE(error / largest, 2 * r.error_estimate);  // the estimate does not understate it
    }
}

}  // namespace
}  // namespace bem2d

namespace bem2d {
namespace {
using namespace testing_support;

// An example deck, read as a run reads it.
BemProblem example_problem(const std::string& name) {
    DeckText deck = DeckText::open(std::string(BEM2D_EXAMPLES_DIR) + "/" + name + "/input.dat");
    BemProblem p;
    read_deck_header(p, deck);
    allocate_problem_arrays(p, MatrixStorage::none);
    read_deck_body(p, deck);
    discretise_boundary(p);
    return p;
}

// The hook of the condition warning: the ellipse of logarithmic capacity 1 under potential all
// round is near singular and flagged; the same ellipse scaled by 2, disks and the example decks
// are not.
TEST(FastSolve, ConditionEstimateFlagsTheDegenerateScale) {
    struct Case {
        const char* name;
        std::function<BemProblem()> make;
        bool flagged;
    };
    const Case cases[] = {
        {"ellipse 1.5 x 0.5, 256, potential", [] { return polygon_problem(ellipse(256, 1.5, 0.5), potential_all_round); }, true},
        {"ellipse 1.5 x 0.5, 1000, potential", [] { return polygon_problem(ellipse(1000, 1.5, 0.5), potential_all_round); }, true},
        {"ellipse 3 x 1, 1000, potential", [] { return polygon_problem(ellipse(1000, 3.0, 1.0), potential_all_round); }, false},
        {"disk radius 2, 64, potential", [] { return polygon_problem(disk_polygon(64, 2.0), potential_all_round); }, false},
        {"disk radius 2, 1000, potential", [] { return polygon_problem(disk_polygon(1000, 2.0), potential_all_round); }, false},
        {"disk radius 1.2, 1000, potential", [] { return polygon_problem(disk_polygon(1000, 1.2), potential_all_round); }, false},
        {"examples/annulus", [] { return example_problem("annulus"); }, false},
        {"examples/disk", [] { return example_problem("disk"); }, false},
        {"examples/l-shape", [] { return example_problem("l-shape"); }, false},
        {"examples/unit-square", [] { return example_problem("unit-square"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BemProblem p = c.make();
        const BoundarySystem system = multipole_boundary_system(p, 1e-12);
        std::vector<double> x(std::size_t(p.n_elements));
        FastSolveSettings settings;
        settings.estimate_condition = true;
        const FastSolveReport report = fast_solve(p, system, settings, x.data());
        std::printf("%-36s condition estimate %.2e = %.1f N\n", c.name, report.condition.condition,
                    report.condition.condition / p.n_elements);
        EXPECT_EQ(condition_warrants_warning(report.condition, p.n_elements), c.flagged) << report.condition.condition;
    }
}

}  // namespace
}  // namespace bem2d

namespace bem2d {
namespace {

// Every sum of the fast path is formed in a fixed order whatever the threads (the blocks and
// factors of the compressed inverse each by one thread, GMRES's sums in blocks of fixed length,
// the products and the interior box by box), and the lanes of the column kernels do not depend
// on where a buffer lies: the same bits on 1, 2, 3 and 8 threads, and in repeated runs between
// which the heap is laid out differently.
TEST(FastSolve, SameBitsForAnyThreadCountAndRun) {
    const int threads = omp_get_max_threads();
    std::vector<std::vector<double>> boundary, interior;
    std::vector<std::unique_ptr<char[]>> heap_shift;
    // With the products' near-field entries kept and without, in turn.
    for (const int t : {1, 2, 3, 8, 8, 3}) {
        SCOPED_TRACE(t);
        omp_set_num_threads(t);
        heap_shift.emplace_back(new char[std::size_t(8 + 24 * boundary.size())]);
        BemProblem p = plate_problem(4, 100, 40);
        FastSolveSettings settings;
        settings.tolerance = 1e-10;
        settings.keep_products_entries = boundary.size() % 2 == 0;
        const FastSolveReport report = solve_to_tolerance(p, settings);
        EXPECT_EQ(report.status, 0);
        EXPECT_EQ(report.kept_entries_bytes > 0, settings.keep_products_entries);
        evaluate_field_potentials_fast(p, 1e-10);
        boundary.push_back(copy_of(p.solution));
        interior.push_back(copy_of(p.field_phi));
    }
    omp_set_num_threads(threads);
    for (std::size_t k = 1; k < boundary.size(); ++k) {
        EXPECT_EQ(boundary[k], boundary[0]) << "run " << k;
        EXPECT_EQ(interior[k], interior[0]) << "run " << k;
    }
}

}  // namespace
}  // namespace bem2d

namespace bem2d {
namespace {

// The system through the fast boundary sums against the matrix's own entries: the right-hand
// side and the product with a vector that has every kind of unknown, on mixed conditions and an
// element of neither kind (whose column is zero).
TEST(FastSolve, MultipoleSystemIsTheMatrixSystem) {
    auto make = [] {
        BemProblem p = plate_problem(3, 60, 40);
        p.bc[2 * 7] = 3.0;  // no unknown, no contribution
        return p;
    };
    BemProblem direct_problem = make(), multipole_problem = make();
    const BoundarySystem direct = direct_boundary_system(direct_problem);
    const BoundarySystem multipole = multipole_boundary_system(multipole_problem, 1e-13);
    const std::size_t n = direct.rhs.size();
    std::vector<double> x(n), direct_y(n), multipole_y(n);
    for (std::size_t k = 0; k < n; ++k) x[k] = std::sin(0.37 * double(k)) + 0.2;
    direct.product.apply(x.data(), direct_y.data());
    multipole.product.apply(x.data(), multipole_y.data());
    EXPECT_LE(largest_difference(direct.rhs, multipole.rhs), 1e-12);
    EXPECT_LE(largest_difference(direct_y, multipole_y), 1e-12);
    // Kept only where the memory holds them with the reserve asked, and then the same bits.
    EXPECT_EQ(multipole.keep_products_entries(std::size_t(1) << 62), 0u);
    EXPECT_GT(multipole.keep_products_entries(0), 0u);
    std::vector<double> kept_y(n);
    multipole.product.apply(x.data(), kept_y.data());
    EXPECT_EQ(0, std::memcmp(kept_y.data(), multipole_y.data(), n * sizeof(double)));
}

}  // namespace
}  // namespace bem2d

namespace bem2d {
namespace {

// M·v for v in element order, M the compressed inverse in cluster order.
std::vector<double> apply_in_element_order(const CompressedInverse& inverse, const ClusterTree& tree,
                                           const std::vector<double>& v) {
    std::vector<double> clustered(v.size()), out(v.size());
    for (std::size_t k = 0; k < v.size(); ++k) clustered[k] = v[tree.element_at[k]];
    apply_compressed_inverse(inverse, clustered.data());
    for (std::size_t k = 0; k < v.size(); ++k) out[tree.element_at[k]] = clustered[k];
    return out;
}

// The compressed inverse at its tolerance 1e-4 against the matrix it approximates: M·A·x is
// within 6e-2 of x, relative to the largest value (1.6e-2 to 3.1e-2 on these boundaries, the
// same with factors in double; a block left out or misread gives 10 and more), and M is one
// linear operator to double round-off, the same at every application, as left-preconditioned
// GMRES needs. Its factors are held in float; arithmetic in float would leave M(x + 3y) − M·x −
// 3·M·y near 1e-7. The disk of 6000 elements has blocks of more rows than a product takes at a
// time, and is applied by a team of threads.
TEST(CompressedInverse, InvertsTheMatrixAsOneLinearOperator) {
    const std::pair<const char*, std::function<BemProblem()>> cases[] = {
        {"disk 6000, potential", [] { return polygon_problem(disk_polygon(6000, 2.0), potential_all_round); }},
        {"disk 777, mixed", [] { return polygon_problem(disk_polygon(777, 2.0), every_third_flux); }},
        {"plate 4x4 holes, mixed", [] { return plate_problem(4, 100, 40); }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        BemProblem p = make();
        const ClusterTree tree = build_cluster_tree(p, FastSolveSettings{}.leaf_size);
        CompressedInverse inverse = compress_matrix_blocks(clustered_boundary(p, tree), tree, 1e-4);
        factor_compressed_inverse(inverse);
        const BoundarySystem system = direct_boundary_system(p);
        const std::size_t n = std::size_t(p.n_elements);
        std::vector<double> x(n), y(n), x_and_3y(n), ax(n);
        for (std::size_t k = 0; k < n; ++k) {
            x[k] = 1.0 + std::sin(0.37 * double(k));
            y[k] = std::cos(1.3 * double(k) * double(k) / double(n));
            x_and_3y[k] = x[k] + 3.0 * y[k];
        }
        system.product.apply(x.data(), ax.data());
        const std::vector<double> m_ax = apply_in_element_order(inverse, tree, ax);
        const std::vector<double> mx = apply_in_element_order(inverse, tree, x);
        const std::vector<double> my = apply_in_element_order(inverse, tree, y);
        const std::vector<double> m_sum = apply_in_element_order(inverse, tree, x_and_3y);
        std::vector<double> sum_m(n);
        for (std::size_t k = 0; k < n; ++k) sum_m[k] = mx[k] + 3.0 * my[k];
        const double accuracy = largest_difference(x, m_ax), linearity = largest_difference(m_sum, sum_m);
        std::printf("%-28s N = %5d: |M·A·x - x| %.1e, |M(x + 3y) - Mx - 3My| %.1e\n", name, p.n_elements,
                    accuracy, linearity);
        EXPECT_GT(inverse.largest_rank, 0);
        EXPECT_LE(accuracy, 6e-2);
        EXPECT_LE(linearity, 1e-12);
        EXPECT_EQ(apply_in_element_order(inverse, tree, x), mx);
    }
}

}  // namespace
}  // namespace bem2d
