// The potential at the interior field points by the fast boundary sums: the same representation
// as evaluate_field_potentials, to the run's tolerance, in time proportional to N + M.
#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "core/element_terms.h"
#include "core/memory_check.h"
#include "core/run_failure.h"

#include "fmm/boundary_sums.h"
#include "results/results_phases.h"

namespace bem2d {

FieldPointWinding evaluate_field_potentials_fast(BemProblem& problem, double tolerance, FieldGradient* gradient) {
    FieldPointWinding winding = field_point_winding_for(problem.options.exterior);
    if (problem.n_field_points < 1) return winding;
    const std::size_t n = element_count(problem);
    // (u, q) of every element from its condition and its solved unknown, as the direct pass takes
    // them; an element without boundary values adds nothing.
    std::vector<double> u(n), q(n);
    for (std::size_t j = 0; j < n; ++j) {
        const BoundaryPair values = boundary_values(problem, j, problem.solution[j]);
        u[j] = values.u;
        q[j] = values.q;
    }
    {
        // A failure to allocate may come inside the sums' parallel regions: it stops the run there.
        const StopWhenMemoryRunsOut out_of_memory("cannot create the fast multipole tree and expansions for " +
                                                  std::to_string(n) + " elements and " +
                                                  std::to_string(problem.n_field_points) + " field points");
        const BoundarySumsPlanPtr plan = plan_boundary_sums(problem, problem.field_xy.data(), problem.n_field_points,
                                                            TargetKind::field_points, tolerance);
        apply_boundary_sums(*plan, u.data(), q.data(), problem.field_phi.data(), gradient ? gradient->xy.data() : nullptr);
        add_potential_at_infinity(problem);
        // Where the points lie: with u = 1 on every element and no q the sum is −Σ_j F_j, as the
        // direct pass adds it up beside φ (elements of every kind code count). Its error is at
        // most the tolerance times the number of turns, so a point is taken as off the region's
        // sum only beyond both that and the direct pass's own margin.
        std::vector<double> ones(n, 1.0), minus_sum_of_f(static_cast<std::size_t>(problem.n_field_points));
        apply_boundary_sums(*plan, ones.data(), nullptr, minus_sum_of_f.data());
        const double margin = std::max(kWindingTolerance, 100.0 * tolerance);
        const std::vector<std::int32_t> on_element = targets_on_elements(*plan, problem);
        winding.on_element = on_element.data();
        winding.on_element_count = std::int64_t(on_element.size());
        for (std::int32_t i = 0; i < problem.n_field_points; ++i) {
            const double sum_of_f = -minus_sum_of_f[std::size_t(i)];
            const double off = sum_of_f + winding.region_turns;
            if (!(off <= margin && off >= -margin)) note_field_point_winding(winding, i, sum_of_f);
        }
        add_field_points_on_boundary(winding, on_element.data(), std::int64_t(on_element.size()));
        winding.on_element = nullptr;
        winding.on_element_count = 0;
    }
    return winding;
}

}  // namespace bem2d
