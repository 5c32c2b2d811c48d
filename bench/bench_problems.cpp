/*
 * Builds a solved disk problem whose boundary data come from a known harmonic function, and keeps
 * one copy per set of arguments. The steps depend on each other: nodes and elements give the
 * collocation points and normals, those give the boundary conditions, and only then are the
 * right-hand side and matrix assembled and solved.
 */
#include "bench_problems.h"

#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <tuple>
#include <vector>

#include "bem/boundary_phases.h"

namespace bem2d::bench {
namespace {
// u = 1 + x + x² − y², harmonic, and its gradient.
double potential(double x, double y) { return 1.0 + x + x * x - y * y; }
double flux(double x, double y, double nx, double ny) { return (1.0 + 2.0 * x) * nx + (-2.0 * y) * ny; }
}  // namespace

BemProblem disk_problem(std::int32_t n, std::int32_t m, Conditions conditions) {
    BemProblem p;
    p.title.fill(' ');
    p.n_elements = n;
    p.n_field_points = m;
    allocate_problem_arrays(p);
    for (std::int32_t i = 0; i < n; ++i) {
        const double t = 2.0 * std::numbers::pi * i / n;
        p.node_xy[2 * i] = kDiskRadius * std::cos(t);
        p.node_xy[2 * i + 1] = kDiskRadius * std::sin(t);
        p.element_nodes[2 * i] = i + 1;
        p.element_nodes[2 * i + 1] = (i + 1) % n + 1;
    }
    const double golden_angle = std::numbers::pi * (3.0 - std::sqrt(5.0));
    for (std::int32_t k = 0; k < m; ++k) {
        // The square root spreads the points evenly by area. Their radius stays below 1.6, which
        // lies inside the polygon from n = 5 on, where its inner radius is 2 cos(π/5) ≈ 1.618.
        const double r = 0.8 * kDiskRadius * std::sqrt((k + 0.5) / m), t = k * golden_angle;
        p.field_xy[2 * k] = r * std::cos(t);
        p.field_xy[2 * k + 1] = r * std::sin(t);
    }
    discretise_boundary(p);
    for (std::int32_t i = 0; i < n; ++i) {
        const double x = p.colloc_xy[2 * i], y = p.colloc_xy[2 * i + 1];
        if (conditions == Conditions::all_potential || y >= 0.0) {
            p.bc[2 * i] = kPotentialPrescribed;
            p.bc[2 * i + 1] = potential(x, y);
        } else {
            p.bc[2 * i] = kFluxPrescribed;
            p.bc[2 * i + 1] = flux(x, y, p.normal_xy[2 * i], p.normal_xy[2 * i + 1]);
        }
    }
    assemble_rhs(p);
    assemble_matrix(p);
    // Solved on a copy, so that the record keeps the coefficients for the benchmarks of the solve.
    std::vector<double> factors(p.system_matrix.data(), p.system_matrix.data() + p.system_matrix.size());
    const int order = n, one = 1;
    int info = 0;
    // dgesv overwrites its right-hand side with the answer, so rhs is copied into solution first
    // and stays intact.
    std::copy(p.rhs.data(), p.rhs.data() + p.rhs.size(), p.solution.data());
    // LAPACK requires a leading dimension of at least 1, so an empty system is skipped.
    if (n > 0) dgesv_(&order, &one, factors.data(), &order, p.pivots.data(), p.solution.data(), &order, &info);
    return p;
}

BemProblem& cached_disk_problem(std::int32_t n, std::int32_t m, Conditions conditions) {
    static std::map<std::tuple<std::int32_t, std::int32_t, Conditions>, std::unique_ptr<BemProblem>> cache;
    auto& slot = cache[{n, m, conditions}];
    if (!slot) slot = std::make_unique<BemProblem>(disk_problem(n, m, conditions));
    // Callers share this one record, so whatever one of them changes in it, later callers with the
    // same arguments see.
    return *slot;
}

}  // namespace bem2d::bench
