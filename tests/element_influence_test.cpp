// The closed-form integrals of one element: worked values, sums over closed boundaries, and
// the agreement of the vector form with the scalar form in every lane position.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <cstring>
#include <random>

#include "bem/element_influence.h"
#include "test_problems.h"

namespace bem2d {
namespace {
using baseline::ElementEnds;
using baseline::Lanes1;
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

}  // namespace
}  // namespace bem2d
