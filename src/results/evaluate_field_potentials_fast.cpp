// The potential at the interior field points by the fast boundary sums: the same representation
// as evaluate_field_potentials, to the run's tolerance, in time proportional to N + M.
#include <new>
#include <string>
#include <vector>

#include "driver/run_failure.h"

#include "fmm/boundary_sums.h"
#include "results/results_phases.h"

namespace bem2d {

void evaluate_field_potentials_fast(BemProblem& problem, double tolerance) {
    if (problem.n_field_points < 1) return;
    const std::size_t n = element_count(problem);
    // (u, q) of every element from its kind, its prescribed value and its solved unknown, as the
    // direct pass takes them; an element of another kind has no boundary values and adds nothing.
    std::vector<double> u(n, 0.0), q(n, 0.0);
    for (std::size_t j = 0; j < n; ++j) {
        const double kind = problem.bc[2 * j], value = problem.bc[2 * j + 1], solved = problem.rhs[j];
        if (kind == kPotentialPrescribed) {
            u[j] = value;
            q[j] = solved;
        } else if (kind == kFluxPrescribed) {
            u[j] = solved;
            q[j] = value;
        }
    }
    try {
        const BoundarySumsPlanPtr plan = plan_boundary_sums(problem, problem.field_xy.data(), problem.n_field_points,
                                                            TargetKind::field_points, tolerance);
        apply_boundary_sums(*plan, u.data(), q.data(), problem.field_phi.data());
    } catch (const std::bad_alloc&) {
        stop_run("cannot create the fast multipole tree and expansions for " + std::to_string(n) + " elements and " +
                 std::to_string(problem.n_field_points) + " field points: not enough memory");
    }
}

}  // namespace bem2d
