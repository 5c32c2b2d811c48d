// Applying a plan: the order of the passes over the boxes.
//  1. upward, deepest level first: P2M in the leaves, M2M into every parent from its children;
//  2. downward, root first: every box's local expansion is its M2L list plus its parent's L2L;
//  3. in every target leaf: L2P at its targets, then the near field of its near list;
//  4. the sums are put back in the caller's order.
// Determinism: every box's expansion and every target's sum is formed by one thread, from its
// inputs in the fixed order of the plan's lists and children; only the level-by-level barriers
// depend on the threads. So the result is the same for any number of threads.
#include <algorithm>
#include <vector>

#include "driver/floating_point_mode.h"
#include "fmm/boundary_sums_plan.h"
#include "fmm/near_field.h"

namespace bem2d {
namespace {

using fmm::Complex;
using fmm::TreeBox;

struct Expansions {
    std::size_t stride;
    std::vector<Complex> multipoles, locals;
    Complex* multipole(std::int64_t b) { return multipoles.data() + std::size_t(b) * stride; }
    Complex* local(std::int64_t b) { return locals.data() + std::size_t(b) * stride; }
};

// Runs body(b) for b = first..last−1 over the threads, boxes handed out one small chunk at a
// time. A level of few boxes runs on the calling thread: a team's start and barrier cost more
// than such a level's work, most of all on a machine busy with other jobs.
template <class Body>
void for_boxes(std::int64_t first, std::int64_t last, Body&& body) {
    constexpr std::int64_t kBoxesPerTeam = 64;
#pragma omp parallel if (last - first >= kBoxesPerTeam)
    {
        set_flush_to_zero_mode();
#pragma omp for schedule(dynamic, 2)
        for (std::int64_t b = first; b < last; ++b) body(b);
    }
}

// The values of the elements in tree order, or an empty array for nullptr.
std::vector<double> in_tree_order(const double* values, const std::vector<std::int32_t>& order) {
    std::vector<double> sorted(values ? order.size() : 0);
    const std::int64_t n = std::int64_t(sorted.size());
#pragma omp parallel for schedule(static) if (n >= 65536)
    for (std::int64_t s = 0; s < n; ++s) sorted[std::size_t(s)] = values[order[std::size_t(s)]];
    return sorted;
}

void upward_pass(const BoundarySumsPlan& plan, const double* u, const double* q, Expansions& x) {
    const std::vector<TreeBox>& boxes = plan.tree.boxes;
    const int terms = plan.terms;
    for (std::size_t level = plan.tree.level_begin.size() - 1; level-- > 0;) {
        for_boxes(plan.tree.level_begin[level], plan.tree.level_begin[level + 1], [&](std::int64_t b) {
            const TreeBox& box = boxes[std::size_t(b)];
            if (fmm::source_count(box) == 0) return;
            Complex* m = x.multipole(b);
            const fmm::ExpansionFrame& frame = plan.frames[std::size_t(b)];
            if (fmm::is_leaf(box)) {
                for (std::int32_t j = box.source_begin; j < box.source_end; ++j)
                    fmm::p2m(plan.elements[std::size_t(j)], u ? u[j] : 0.0, q ? q[j] : 0.0, frame, terms, m);
                return;
            }
            for (std::int32_t c = box.first_child; c < box.first_child + box.n_children; ++c)
                if (fmm::source_count(boxes[std::size_t(c)]) > 0)
                    fmm::m2m(x.multipole(c), plan.frames[std::size_t(c)], frame, terms, m);
        });
    }
}

void downward_pass(const BoundarySumsPlan& plan, Expansions& x) {
    const std::vector<TreeBox>& boxes = plan.tree.boxes;
    const fmm::BoxLists& far = plan.lists.multipole_to_local;
    const int terms = plan.terms;
    for (std::size_t level = 0; level + 1 < plan.tree.level_begin.size(); ++level) {
        for_boxes(plan.tree.level_begin[level], plan.tree.level_begin[level + 1], [&](std::int64_t b) {
            const TreeBox& box = boxes[std::size_t(b)];
            if (fmm::target_count(box) == 0) return;
            Complex* l = x.local(b);
            const fmm::ExpansionFrame& frame = plan.frames[std::size_t(b)];
            for (std::int64_t k = far.begin[std::size_t(b)]; k < far.begin[std::size_t(b) + 1]; ++k) {
                const std::int32_t source = far.entries[std::size_t(k)];
                fmm::m2l(x.multipole(source), plan.frames[std::size_t(source)], frame, terms, l);
            }
            if (box.parent >= 0) fmm::l2l(x.local(box.parent), plan.frames[std::size_t(box.parent)], frame, terms, l);
        });
    }
}

void leaf_pass(const BoundarySumsPlan& plan, const double* u, const double* q, Expansions& x, double* sums) {
    const fmm::NearFieldKernels& kernels = fmm::near_field_kernels();
    const fmm::BoxLists& near = plan.lists.near_field;
    for_boxes(0, std::int64_t(plan.target_leaves.size()), [&](std::int64_t k) {
        const std::int32_t b = plan.target_leaves[std::size_t(k)];
        const TreeBox& box = plan.tree.boxes[std::size_t(b)];
        const Complex* l = x.local(b);
        const double* xy = plan.target_xy.data();
        for (std::int32_t t = box.target_begin; t < box.target_end; ++t)
            sums[t] = fmm::l2p(l, plan.frames[std::size_t(b)], plan.terms, xy[2 * std::size_t(t)], xy[2 * std::size_t(t) + 1]);
        const fmm::NearFieldTargets targets{xy, sums, box.target_begin, box.target_end,
                                            plan.kind == TargetKind::collocation_points};
        for (std::int64_t e = near.begin[std::size_t(b)]; e < near.begin[std::size_t(b) + 1]; ++e) {
            const TreeBox& source = plan.tree.boxes[std::size_t(near.entries[std::size_t(e)])];
            kernels.add_near_field(targets, {plan.elements.data(), u, q, source.source_begin, source.source_end});
        }
    });
}

}  // namespace

void apply_boundary_sums(const BoundarySumsPlan& plan, const double* u, const double* q, double* out) {
    if (plan.n_targets == 0) return;
    const std::vector<double> sorted_u = in_tree_order(u, plan.element_order());
    const std::vector<double> sorted_q = in_tree_order(q, plan.element_order());
    const double* su = u ? sorted_u.data() : nullptr;
    const double* sq = q ? sorted_q.data() : nullptr;

    Expansions x;
    x.stride = std::size_t(plan.terms) + 1;
    x.multipoles.assign(plan.tree.boxes.size() * x.stride, Complex{0.0, 0.0});
    x.locals.assign(plan.tree.boxes.size() * x.stride, Complex{0.0, 0.0});
    std::vector<double> sums(std::size_t(plan.n_targets), 0.0);

    if (plan.n_elements > 0) {
        upward_pass(plan, su, sq, x);
        downward_pass(plan, x);
        leaf_pass(plan, su, sq, x, sums.data());
    }

    const std::vector<std::int32_t>& order = plan.target_order();
    const std::int64_t m = plan.n_targets;
#pragma omp parallel for schedule(static) if (m >= 65536)
    for (std::int64_t t = 0; t < m; ++t) out[order[std::size_t(t)]] = sums[std::size_t(t)];
}

std::size_t boundary_sums_bytes(std::int64_t n_elements, std::int64_t n_targets, double tolerance) {
    (void)tolerance;
    // Per element and target the sorted copies and orders; per box (about one per 20 points,
    // measured) two expansions of up to kMaxTerms + 1 terms and its lists.
    const std::int64_t points = std::max<std::int64_t>(n_elements, 0) + std::max<std::int64_t>(n_targets, 0);
    const std::int64_t boxes = points / 20 + 1;
    return std::size_t(n_elements) * (sizeof(fmm::SourceElement) + 4 * sizeof(double) + 8) +
           std::size_t(n_targets) * (6 * sizeof(double) + 8) +
           std::size_t(boxes) * (sizeof(TreeBox) + sizeof(fmm::ExpansionFrame) + 2 * (fmm::kMaxTerms + 1) * sizeof(Complex) + 80 * 12);
}

BoundarySumsStats boundary_sums_stats(const BoundarySumsPlan& plan) {
    BoundarySumsStats s{};
    s.boxes = std::int64_t(plan.tree.boxes.size());
    for (const TreeBox& b : plan.tree.boxes) s.leaves += fmm::is_leaf(b) ? 1 : 0;
    s.levels = std::int64_t(plan.tree.level_begin.size()) - 1;
    s.expansion_terms = plan.terms;
    s.multipole_to_local_pairs = std::int64_t(plan.lists.multipole_to_local.entries.size());
    s.near_field_pairs = std::int64_t(plan.lists.near_field.entries.size());
    const fmm::BoxLists& near = plan.lists.near_field;
    for (std::size_t b = 0; b + 1 < near.begin.size(); ++b)
        for (std::int64_t e = near.begin[b]; e < near.begin[b + 1]; ++e)
            s.near_field_element_evaluations += std::int64_t(fmm::target_count(plan.tree.boxes[b])) *
                                                fmm::source_count(plan.tree.boxes[std::size_t(near.entries[std::size_t(e)])]);
    s.plan_bytes = plan.tree.boxes.capacity() * sizeof(TreeBox) + plan.tree.source_order.capacity() * 4 +
                   plan.tree.target_order.capacity() * 4 + plan.lists.multipole_to_local.entries.capacity() * 4 +
                   plan.lists.multipole_to_local.begin.capacity() * 8 + plan.lists.near_field.entries.capacity() * 4 +
                   plan.lists.near_field.begin.capacity() * 8 + plan.frames.capacity() * sizeof(fmm::ExpansionFrame) +
                   plan.elements.capacity() * sizeof(fmm::SourceElement) + plan.target_xy.capacity() * 8 +
                   (plan.source_leaves.capacity() + plan.target_leaves.capacity()) * 4;
    s.apply_bytes = 2 * plan.tree.boxes.size() * (std::size_t(plan.terms) + 1) * sizeof(Complex) +
                    std::size_t(plan.n_targets) * 8 + 2 * std::size_t(plan.n_elements) * 8;
    return s;
}

}  // namespace bem2d
