// The system's products and right-hand side through the fast boundary sums: the sums give
// Σ G·q − Σ H·u at the collocation points, so A·x is minus the sums with the parts that the
// unknowns bring, and the right-hand side the sums with the prescribed parts (element_terms.h).
#include <memory>
#include <vector>

#include "core/element_terms.h"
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
    std::vector<ElementTerms> terms(n);
    std::vector<double> u(n), q(n);
    for (std::size_t j = 0; j < n; ++j) {
        terms[j] = element_terms(problem, j);
        const BoundaryPair given = given_values(terms[j]);
        u[j] = given.u;
        q[j] = given.q;
    }
    apply_boundary_sums(*plan, u.data(), q.data(), system.rhs.data());
    system.product.apply = [plan, terms = std::move(terms), n](const double* x, double* y) {
        std::vector<double> u(n), q(n);
        for (std::size_t j = 0; j < n; ++j) {
            const BoundaryPair brought = unknown_values(terms[j], x[j]);
            u[j] = brought.u;
            q[j] = brought.q;
        }
        apply_boundary_sums(*plan, u.data(), q.data(), y);
        for (std::size_t j = 0; j < n; ++j) y[j] = -y[j];
    };
    return system;
}

}  // namespace bem2d
