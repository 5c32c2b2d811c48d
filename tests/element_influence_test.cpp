// The closed-form integrals of one element and their gradients: worked values, sums over closed
// boundaries, long-double quadrature from one to a million element lengths in every lane
// position of every width, and collocation points exactly at their elements' midpoints.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "bem/assembly_dispatch.h"
#include "bem/element_influence.h"
#include "lane_kernels.h"
#include "test_problems.h"

namespace bem2d {
namespace {
using baseline::ElementEnds;
using baseline::Lanes1;
using testing_support::KernelElement;
using testing_support::KernelValues;
using testing_support::Point;

ElementEnds element(Point a, Point b) {
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    return {a.x, a.y, b.x, b.y, (b.y - a.y) / length, (a.x - b.x) / length, length};
}

baseline::Influence<Lanes1> influence_at(const ElementEnds& e, Point p) {
    return baseline::element_influence(Lanes1{p.x}, Lanes1{p.y}, e);
}

TEST(ElementInfluence, WorkedValues) {
    const double pi = std::numbers::pi, two_pi = 2 * pi, ln2 = std::log(2.0), ln3 = std::log(3.0);
    const ElementEnds unit = element({0, 0}, {1, 0});
    struct Case {
        const char* name;
        ElementEnds e;
        Point p;
        double g, f;
    } cases[] = {
        {"point above the unit element", unit, {0.5, 0.5}, (1 + 0.5 * ln2 - pi / 4) / two_pi, -0.25},
        {"its mirror image", unit, {0.5, -0.5}, (1 + 0.5 * ln2 - pi / 4) / two_pi, 0.25},
        {"on the element's line, outside it", unit, {3, 0}, (1 + 2 * ln2 - 3 * ln3) / two_pi, 0.0},
        {"own midpoint, length 1", unit, {0.5, 0}, (1 + ln2) / two_pi, -0.5},
        {"own midpoint, length 2", element({0, 0}, {2, 0}), {1, 0}, 1 / pi, -0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto gf = influence_at(c.e, c.p);
        EXPECT_NEAR(gf.g.v, c.g, 1e-15);
        EXPECT_NEAR(gf.f.v, c.f, 1e-15);
    }
}

TEST(ElementInfluence, NegativeZeroDistanceCountsAsPositive) {
    // Along the x axis d comes out as −0 on the own element: F must be −Δθ/2π, not +.
    const ElementEnds unit = element({0, 0}, {1, 0});
    const auto gf = influence_at(unit, {0.5, 0});
    EXPECT_EQ(gf.f.v, -0.5);
    const auto on_line = influence_at(unit, {-2, 0});
    EXPECT_EQ(on_line.f.v, 0.0);
}

TEST(ElementInfluence, PointOnNodeGivesNotANumber) {
    EXPECT_TRUE(std::isnan(influence_at(element({0, 0}, {1, 0}), {1, 0}).g.v));
}

TEST(ElementInfluence, SumsOverClosedBoundary) {
    // Counter-clockwise disk polygon: from an interior point the F of all elements add up to −1;
    // from a collocation point the F of the other elements add up to −0.5, which the free term
    // cancels in the row sum of H.
    const auto vertices = testing_support::disk_polygon(40, 1.5);
    const std::size_t n = vertices.size();
    auto element_k = [&](std::size_t k) { return element(vertices[k], vertices[(k + 1) % n]); };
    for (Point p : {Point{0, 0}, Point{0.3, -0.7}, Point{-1.2, 0.1}}) {
        double sum = 0;
        for (std::size_t k = 0; k < n; ++k) sum += influence_at(element_k(k), p).f.v;
        EXPECT_NEAR(sum, -1.0, 1e-13);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const ElementEnds own = element_k(i);
        const Point mid{(own.x1 + own.x2) * 0.5, (own.y1 + own.y2) * 0.5};
        double row = 0.5;
        for (std::size_t k = 0; k < n; ++k)
            if (k != i) row += influence_at(element_k(k), mid).f.v;
        EXPECT_NEAR(row, 0.0, 1e-13) << "row " << i;
    }
}

TEST(ElementInfluence, FOnlyIsBitForBitTheFOfTheFullEvaluation) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> u(-3, 3);
    for (int k = 0; k < 2000; ++k) {
        const ElementEnds e = element({u(random), u(random)}, {u(random), u(random)});
        const Lanes1 x{u(random)}, y{u(random)};
        const double full = baseline::element_influence(x, y, e).f.v;
        const double alone = baseline::element_influence_f(x, y, e).v;
        EXPECT_EQ(std::memcmp(&full, &alone, sizeof full), 0) << full << " vs " << alone;
    }
}

#if defined(__SSE2__)
// Every lane of the two-lane form against the scalar form, over random elements and points,
// points on the element's line (d exactly 0) and each element's own midpoint.
TEST(ElementInfluence, TwoLaneFormAgreesWithScalarInEveryLane) {
    using baseline::Lanes2;
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> u(-5, 5);
    auto close = [](double a, double b) { return std::fabs(a - b) <= 4e-16 * (1 + std::fabs(a)); };
    for (int k = 0; k < 5000; ++k) {
        ElementEnds e = element({u(random), u(random)}, {u(random), u(random)});
        if (k % 3 == 0) e = element({u(random), 0}, {u(random), 0});  // along the x axis
        Point pts[2];
        for (Point& p : pts) {
            const int form = int(random() % 3);
            const double t = u(random);
            p = form == 0   ? Point{u(random), u(random)}
                : form == 1 ? Point{e.x1 + t * (e.x2 - e.x1), e.y1 + t * (e.y2 - e.y1)}
                            : Point{(e.x1 + e.x2) * 0.5, (e.y1 + e.y2) * 0.5};
        }
        const double xy[4] = {pts[0].x, pts[0].y, pts[1].x, pts[1].y};
        Lanes2 x, y;
        Lanes2::load_xy(xy, x, y);
        const auto wide = baseline::element_influence(x, y, e);
        double g[2], f[2];
        wide.g.store(g);
        wide.f.store(f);
        for (int lane = 0; lane < 2; ++lane) {
            const auto one = influence_at(e, pts[lane]);
            EXPECT_TRUE(close(one.g.v, g[lane])) << "lane " << lane << ": " << one.g.v << " vs " << g[lane];
            EXPECT_TRUE(close(one.f.v, f[lane])) << "lane " << lane << ": " << one.f.v << " vs " << f[lane];
        }
    }
}
#endif

// The integrals of an element seen from a point, in long double by Gauss–Legendre quadrature
// over equal panels: G = −(L/2π)∫ln r dt, F = −(L/2π)∫d/r² dt with d = n·(X − P), and their
// gradients with respect to P, ∇G = (L/2π)∫(X − P)/r² dt and ∇F = (L/2π)∫(n/r² − 2d(X − P)/r⁴) dt,
// from the element's own node coordinates and normal. The point lies half an element length or
// more from the element, where twenty points on each of sixteen panels leave far less than
// double round-off.
struct Reference {
    long double g, f, g_x, g_y, f_x, f_y;
};

struct GaussRule {
    std::array<long double, 20> nodes, weights;  // on [0, 1]
};

const GaussRule& gauss_rule() {
    static const GaussRule rule = [] {
        GaussRule r;
        constexpr int n = 20;
        for (int k = 0; k < n; ++k) {
            // Newton's method on P_n from the usual first guess of the k-th root.
            long double x = std::cos(std::numbers::pi_v<long double> * (k + 0.75L) / (n + 0.5L)), derivative = 0;
            for (int step = 0; step < 100; ++step) {
                long double p0 = 1, p1 = x;
                for (int m = 2; m <= n; ++m) {
                    const long double p2 = ((2 * m - 1) * x * p1 - (m - 1) * p0) / m;
                    p0 = p1;
                    p1 = p2;
                }
                derivative = n * (x * p1 - p0) / (x * x - 1);
                const long double dx = p1 / derivative;
                x -= dx;
                if (std::fabs(dx) < 1e-21L) break;
            }
            r.nodes[std::size_t(k)] = (1 - x) / 2;
            r.weights[std::size_t(k)] = 1 / ((1 - x * x) * derivative * derivative);  // (2/((1−x²)P′²))/2
        }
        return r;
    }();
    return rule;
}

Reference quadrature(const ElementEnds& e, long double px, long double py) {
    constexpr int kPanels = 16;
    const long double two_pi = 2 * std::numbers::pi_v<long double>;
    const long double dx = (long double)e.x2 - e.x1, dy = (long double)e.y2 - e.y1;
    const long double length = std::sqrt(dx * dx + dy * dy), nx = e.nx, ny = e.ny;
    Reference r{};
    for (int panel = 0; panel < kPanels; ++panel)
        for (std::size_t k = 0; k < gauss_rule().nodes.size(); ++k) {
            const long double t = (panel + gauss_rule().nodes[k]) / kPanels, w = gauss_rule().weights[k] / kPanels;
            const long double rx = e.x1 + t * dx - px, ry = e.y1 + t * dy - py;
            const long double r2 = rx * rx + ry * ry, d = nx * rx + ny * ry;
            r.g += w * -0.5L * std::log(r2);
            r.f += w * -d / r2;
            r.g_x += w * rx / r2;
            r.g_y += w * ry / r2;
            r.f_x += w * (nx / r2 - 2 * d * rx / (r2 * r2));
            r.f_y += w * (ny / r2 - 2 * d * ry / (r2 * r2));
        }
    const long double scale = length / two_pi;
    return {r.g * scale, r.f * scale, r.g_x * scale, r.g_y * scale, r.f_x * scale, r.f_y * scale};
}

KernelElement kernel_element(const ElementEnds& e) { return {e.x1, e.y1, e.x2, e.y2, e.nx, e.ny, e.length}; }

// What a value of the kernel is measured against at distance r from an element of length L:
// the size of the terms it is made of there. G: L·(1 + |ln r|)/2π; F and ∇G: L/(2π·r), what
// they reach off the element's line; ∇F: L/(2π·r²).
struct Scales {
    double g, f, gradient_g, gradient_f;
};
Scales scales_at(double length, double r) {
    const double two_pi = 2 * std::numbers::pi;
    return {length * (1 + std::fabs(std::log(r))) / two_pi, length / (two_pi * r), length / (two_pi * r),
            length / (two_pi * r * r)};
}

// Far from an element the textbook forms keep only about N·10⁻¹⁶ of their size (N the distance
// in element lengths): 2.5e-10 at a million. The kernel's forms keep their last digits at every
// distance, on the element's line and off it, in every lane of every width: the point under
// test goes into each lane position in turn, the other lanes holding the other points.
TEST(ElementInfluence, KeepsItsDigitsFromOneToAMillionElementLengths) {
    struct Direction {
        const char* name;
        double along, across;  // in the element's tangent and normal, unit length
    };
    const Direction directions[] = {
        {"above the middle (opposite the normal)", 0, -1}, {"below the middle", 0, 1},
        {"on the line beyond the second node", 1, 0},      {"on the line before the first node", -1, 0},
        {"at 30 degrees", 0.8660254037844386, -0.5},       {"at 120 degrees", -0.5, -0.8660254037844386},
    };
    const double distances[] = {1, 3, 10, 100, 1e3, 1e4, 1e5, 1e6};  // element lengths from the midpoint
    struct Shape {
        const char* name;
        Point a, b;
    };
    const Shape shapes[] = {
        {"unit element along x", {0, 0}, {1, 0}},
        {"short slanted element on a disk", {1.9999, 0.0201}, {1.9996, 0.0398}},
        {"element far from the origin", {1e3 + 0.3, -7.1}, {1e3 + 0.2, -7.35}},
    };
    double worst[4] = {0, 0, 0, 0};
    for (const Shape& shape : shapes) {
        const ElementEnds e = element(shape.a, shape.b);
        const double mx = (e.x1 + e.x2) / 2, my = (e.y1 + e.y2) / 2, tx = -e.ny, ty = e.nx;
        // Every (direction, distance) of this element, in one list.
        std::vector<std::pair<std::string, Point>> points;
        for (const Direction& d : directions)
            for (double k : distances)
                points.push_back({std::string(d.name) + " at " + std::to_string(k) + " lengths",
                                  {mx + k * e.length * (d.along * tx + d.across * e.nx),
                                   my + k * e.length * (d.along * ty + d.across * e.ny)}});
        std::vector<Reference> reference;
        for (const auto& [name, p] : points) reference.push_back(quadrature(e, p.x, p.y));
        for (int width : {1, 2, 4}) {
            if (width > widest_lane_width()) continue;
            for (std::size_t k = 0; k < points.size(); ++k)
                for (int lane = 0; lane < width; ++lane) {
                    SCOPED_TRACE(std::string(shape.name) + ", " + points[k].first + ", lane " + std::to_string(lane) +
                                 " of " + std::to_string(width));
                    double xy[8], zero[8] = {};
                    for (int l = 0; l < width; ++l) {
                        const Point p = points[(k + std::size_t(l - lane) + points.size()) % points.size()].second;
                        xy[2 * l] = p.x;
                        xy[2 * l + 1] = p.y;
                    }
                    KernelValues at_offsets[4], values[4];
                    ASSERT_TRUE(testing_support::kernel_lanes(width, kernel_element(e), xy, zero, at_offsets, values));
                    const KernelValues& v = values[lane];
                    const Reference& ref = reference[k];
                    const double r = std::hypot(points[k].second.x - mx, points[k].second.y - my);
                    const Scales s = scales_at(e.length, r);
                    const double errors[4] = {
                        std::fabs(double(v.g - ref.g)) / s.g,
                        std::fabs(double(v.f - ref.f)) / s.f,
                        std::max(std::fabs(double(v.g_x - ref.g_x)), std::fabs(double(v.g_y - ref.g_y))) / s.gradient_g,
                        std::max(std::fabs(double(v.f_x - ref.f_x)), std::fabs(double(v.f_y - ref.f_y))) / s.gradient_f};
                    EXPECT_LE(errors[0], 1e-15) << "G " << v.g << " against " << double(ref.g);
                    EXPECT_LE(errors[1], 1e-15) << "F " << v.f << " against " << double(ref.f);
                    EXPECT_LE(errors[2], 1e-15) << "grad G (" << v.g_x << ", " << v.g_y << ")";
                    EXPECT_LE(errors[3], 1e-15) << "grad F (" << v.f_x << ", " << v.f_y << ")";
                    // The full and the F-only forms, and the gradient's own G and F, agree bit for bit.
                    EXPECT_EQ(std::memcmp(&v.g, &at_offsets[lane].g, sizeof v.g), 0);
                    EXPECT_EQ(std::memcmp(&v.f, &at_offsets[lane].f, sizeof v.f), 0);
                    for (int m = 0; m < 4; ++m) worst[m] = std::max(worst[m], errors[m]);
                }
        }
    }
    std::printf("largest errors against long double, relative to the scales: G %.2e, F %.2e, grad G %.2e, grad F %.2e\n",
                worst[0], worst[1], worst[2], worst[3]);
}

}  // namespace
}  // namespace bem2d
