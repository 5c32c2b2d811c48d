// The targets of a plan that lie on an element, from the near field of each target leaf.
#include <omp.h>

#include <algorithm>
#include <vector>

#include "bem/field_points_on_boundary.h"
#include "bem/team_sizes.h"
#include "core/floating_point_mode.h"
#include "fmm/boundary_sums_plan.h"

namespace bem2d {

std::vector<std::int32_t> targets_on_elements(const BoundarySumsPlan& plan, const BemProblem& problem) {
    const std::int64_t leaves = std::int64_t(plan.target_leaves.size());
    std::vector<std::vector<std::int32_t>> per_thread(static_cast<std::size_t>(omp_get_max_threads()));
    const fmm::BoxLists& near = plan.lists.near_field;
    const std::vector<std::int32_t>& element_of = plan.element_order();
    // A near box costs about a quarter of a (point, element) pair here, mostly a box test: the
    // team is sized as a pass of that many pairs, so that a light search wakes few threads.
    const int team = pass_team_size(std::int64_t(near.entries.size()) / 4);
#pragma omp parallel num_threads(team) if (team > 1)
    {
        set_flush_to_zero_mode();
        std::vector<std::int32_t>& found = per_thread[std::size_t(omp_get_thread_num())];
#pragma omp for schedule(dynamic, 64)
        for (std::int64_t k = 0; k < leaves; ++k) {
            const std::int32_t b = plan.target_leaves[std::size_t(k)];
            const std::int32_t first = plan.leaf_slots[std::size_t(k)], last = plan.leaf_slots[std::size_t(k) + 1];
            ElementBox targets{plan.slot_xy[2 * std::size_t(first)], plan.slot_xy[2 * std::size_t(first) + 1],
                               plan.slot_xy[2 * std::size_t(first)], plan.slot_xy[2 * std::size_t(first) + 1]};
            for (std::int32_t s = first; s < last; ++s) {
                const double x = plan.slot_xy[2 * std::size_t(s)], y = plan.slot_xy[2 * std::size_t(s) + 1];
                targets = {std::min(targets.x0, x), std::min(targets.y0, y), std::max(targets.x1, x), std::max(targets.y1, y)};
            }
            for (std::int64_t e = near.begin[std::size_t(b)]; e < near.begin[std::size_t(b) + 1]; ++e) {
                const fmm::TreeBox& source = plan.tree.boxes[std::size_t(near.entries[std::size_t(e)])];
                // Every element of the source box lies within its radius of its centre.
                const double r = source.source_radius;
                if (!targets.meets({source.cx - r, source.cy - r, source.cx + r, source.cy + r})) continue;
                for (std::int32_t j = source.source_begin; j < source.source_end; ++j) {
                    const fmm::SourceElement& el = plan.elements[std::size_t(j)];
                    const ElementBox box{std::min(el.x1, el.x2), std::min(el.y1, el.y2), std::max(el.x1, el.x2),
                                         std::max(el.y1, el.y2)};
                    if (!box.meets(targets)) continue;
                    for (std::int32_t s = first; s < last; ++s) {
                        const std::int32_t t = plan.slot_target[std::size_t(s)];
                        const double x = plan.slot_xy[2 * std::size_t(s)], y = plan.slot_xy[2 * std::size_t(s) + 1];
                        if (t >= 0 && box.holds(x, y) && point_on_element(problem, element_of[std::size_t(j)], x, y))
                            found.push_back(t);
                    }
                }
            }
        }
    }
    std::vector<std::int32_t> all;
    for (const std::vector<std::int32_t>& block : per_thread) all.insert(all.end(), block.begin(), block.end());
    // A target on a node is on two elements.
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

}  // namespace bem2d
