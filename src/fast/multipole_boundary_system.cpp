// The system's products and right-hand side through the fast boundary sums: the sums give
// Σ G·q − Σ H·u at the collocation points, and the matrix's column j is −G for an element of
// kind 1 and H for kind 2, so A·x is minus the sums with q = x on kind 1 and u = x on kind 2,
// and the right-hand side is the sums with the prescribed values in place.
#include <memory>
#include <vector>

#include "fast/boundary_system.h"
#include "fmm/boundary_sums.h"

namespace bem2d {

BoundarySystem multipole_boundary_system(const BemProblem& problem, double tolerance) {
    BoundarySystem system;
    const std::size_t n = std::size_t(problem.n_elements > 0 ? problem.n_elements : 0);
    system.product.n = std::int32_t(n);
    system.rhs.assign(n, 0.0);
    if (n == 0) {
        system.product.apply = [](const double*, double*) {};
        return system;
    }
    std::shared_ptr<BoundarySumsPlan> plan = plan_boundary_sums(problem, problem.colloc_xy.data(), std::int64_t(n),
                                                                TargetKind::collocation_points, tolerance);
    std::vector<double> u(n, 0.0), q(n, 0.0);
    for (std::size_t j = 0; j < n; ++j) {
        const double kind = problem.bc[2 * j], value = problem.bc[2 * j + 1];
        if (kind == kPotentialPrescribed) u[j] = value;
        if (kind == kFluxPrescribed) q[j] = value;
    }
    apply_boundary_sums(*plan, u.data(), q.data(), system.rhs.data());
    // Which unknowns are potentials (kind 2) and which fluxes (kind 1).
    std::vector<double> kind(n);
    for (std::size_t j = 0; j < n; ++j) kind[j] = problem.bc[2 * j];
    system.product.apply = [plan, kind = std::move(kind), n](const double* x, double* y) {
        std::vector<double> u(n, 0.0), q(n, 0.0);
        for (std::size_t j = 0; j < n; ++j) {
            if (kind[j] == kPotentialPrescribed) q[j] = x[j];
            if (kind[j] == kFluxPrescribed) u[j] = x[j];
        }
        apply_boundary_sums(*plan, u.data(), q.data(), y);
        for (std::size_t j = 0; j < n; ++j) y[j] = -y[j];
    };
    return system;
}

}  // namespace bem2d
