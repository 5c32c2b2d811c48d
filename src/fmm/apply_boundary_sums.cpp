// Applying a plan: the order of the passes over the boxes.
//  1. upward: P2M in the leaves, M2M into every parent from its children, children first;
//  2. downward: every box's local expansion is its M2L list plus its parent's L2L, parents first;
//     in every target leaf then L2P at its targets and the near field of its near list;
//  3. the sums are put back in the caller's order.
// The tree is cut at the plan's subtree roots: the threads take whole subtrees (one thread does
// all of one subtree, upward, then downward with its leaves), and the few boxes above the cut
// are done on the calling thread, after the subtrees going up and before them going down. So a
// pass has two barriers, not two per level, which matters on a machine busy with other jobs.
// Determinism: every box's expansion and every target's sum is formed by one thread, from its
// inputs in the fixed order of the plan's lists and children, so the result is the same bits
// for any number of threads.
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/floating_point_mode.h"
#include "fmm/boundary_sums_plan.h"
#include "fmm/near_field.h"
#include "fmm/near_field_entries.h"

namespace bem2d {
namespace {

using fmm::Complex;
using fmm::TreeBox;

// Not zeroed when taken: each box clears its own expansion as it begins to gather it, on the
// thread that gathers it, and none is read before (the lists name only boxes with sources, and a
// box with targets only below a parent with targets).
struct Expansions {
    std::size_t stride;
    Complex* multipoles;
    Complex* locals;
    Complex* multipole(std::int64_t b) { return multipoles + std::size_t(b) * stride; }
    Complex* local(std::int64_t b) { return locals + std::size_t(b) * stride; }
};

// An array of at least `size` values, taken anew only when the one held is shorter; its values
// are whatever the last apply left.
template <class T>
struct Room {
    std::unique_ptr<T[]> values;
    std::size_t size = 0;
    T* at_least(std::size_t need) {
        if (need > size) {
            values.reset();
            values = std::make_unique_for_overwrite<T[]>(need);
            size = need;
        }
        return values.get();
    }
};

}  // namespace

struct BoundarySumsScratch {
    Room<Complex> multipoles, locals;
    Room<double> sums, grad_x, grad_y, u, q;
    Room<std::uint8_t> takes;
};

void BoundarySumsScratchDeleter::operator()(BoundarySumsScratch* scratch) const { delete scratch; }
BoundarySumsScratchPtr boundary_sums_scratch() { return BoundarySumsScratchPtr(new BoundarySumsScratch{}); }

namespace {

// The values of the elements in tree order into `sorted`, or nullptr for nullptr; with takes
// (tree order), zero where the element does not take the term of `term`.
const double* in_tree_order(const double* values, const std::vector<std::int32_t>& order, Room<double>& sorted,
                            const std::uint8_t* takes = nullptr, std::uint8_t term = 0) {
    if (!values) return nullptr;
    double* s = sorted.at_least(order.size());
    const std::int64_t n = std::int64_t(order.size());
#pragma omp parallel for schedule(static) if (n >= 65536)
    for (std::int64_t k = 0; k < n; ++k)
        s[std::size_t(k)] = takes && !(takes[k] & term) ? 0.0 : values[order[std::size_t(k)]];
    return s;
}

struct Pass {
    const BoundarySumsPlan& plan;
    const double* u;
    const double* q;
    Expansions& x;
    double* sums;
    double* grad_x;  // the gradients of the sums per slot, or nullptr
    double* grad_y;
    const fmm::NearFieldKernels& kernels;
    const std::uint8_t* takes;      // tree order, or nullptr (near_field.h)
    const NearFieldEntries* kept;  // or nullptr

    const TreeBox& box(std::int32_t b) const { return plan.tree.boxes[std::size_t(b)]; }
    const fmm::ExpansionFrame& frame(std::int32_t b) const { return plan.frames[std::size_t(b)]; }

    // P2M or M2M of one box, its children done.
    void gather_multipole(std::int32_t b) {
        const TreeBox& bx = box(b);
        Complex* m = x.multipole(b);
        std::fill_n(m, x.stride, Complex{0.0, 0.0});
        if (fmm::is_leaf(bx)) {
            const std::int32_t j = bx.source_begin;
            fmm::p2m(plan.elements.data() + j, u ? u + j : nullptr, q ? q + j : nullptr, fmm::source_count(bx), frame(b),
                     plan.terms, m);
            return;
        }
        for (std::int32_t c = bx.first_child; c < bx.first_child + bx.n_children; ++c)
            if (fmm::source_count(box(c)) > 0) fmm::m2m(x.multipole(c), frame(c), frame(b), plan.terms, m);
    }

    // M2L from the box's list and L2L from its parent, whose local expansion is complete.
    void gather_local(std::int32_t b) {
        const fmm::BoxLists& far = plan.lists.multipole_to_local;
        Complex* l = x.local(b);
        std::fill_n(l, x.stride, Complex{0.0, 0.0});
        for (std::int64_t k = far.begin[std::size_t(b)]; k < far.begin[std::size_t(b) + 1]; ++k) {
            const std::int32_t source = far.entries[std::size_t(k)];
            fmm::m2l(x.multipole(source), frame(source), frame(b), plan.terms, l);
        }
        const std::int32_t parent = box(b).parent;
        if (parent >= 0) fmm::l2l(x.local(parent), frame(parent), frame(b), plan.terms, l);
    }

    // L2P at the leaf's target slots, then its near field.
    void finish_leaf(std::int32_t b) {
        const std::int32_t k = plan.target_leaf_of[std::size_t(b)];
        const double* xy = plan.slot_xy.data();
        const fmm::NearFieldTargets slots = plan.leaf_targets(k, sums, grad_x, grad_y);
        const Complex* l = x.local(b);
        if (grad_x) {
            for (std::int32_t s = slots.begin; s < slots.end; ++s) {
                const fmm::PotentialGradient v =
                    fmm::l2p_gradient(l, frame(b), plan.terms, xy[2 * std::size_t(s)], xy[2 * std::size_t(s) + 1]);
                sums[s] = v.value;
                grad_x[s] = v.d_dx;
                grad_y[s] = v.d_dy;
            }
        } else {
            static_assert(fmm::kTargetBlock % fmm::kL2PBlock == 0, "a leaf's slots come in whole L2P blocks");
            for (std::int32_t s = slots.begin; s < slots.end; s += fmm::kL2PBlock)
                fmm::l2p(l, frame(b), plan.terms, xy + 2 * std::size_t(s),
                         slots.offset_xy ? slots.offset_xy + 2 * std::size_t(s) : nullptr, sums + s);
        }
        if (kept) return add_kept_near_field(plan, *kept, k, slots, u, q);
        const fmm::BoxLists& near = plan.lists.near_field;
        for (std::int64_t e = near.begin[std::size_t(b)]; e < near.begin[std::size_t(b) + 1]; ++e) {
            const TreeBox& source = box(near.entries[std::size_t(e)]);
            kernels.add_near_field(slots, {plan.elements.data(), u, q, source.source_begin, source.source_end, takes});
        }
    }

    void upward_subtree(std::int32_t b) {
        const TreeBox& bx = box(b);
        if (fmm::source_count(bx) == 0) return;
        for (std::int32_t c = bx.first_child; c < bx.first_child + bx.n_children; ++c) upward_subtree(c);
        gather_multipole(b);
    }

    void downward_subtree(std::int32_t b) {
        const TreeBox& bx = box(b);
        if (fmm::target_count(bx) == 0) return;
        gather_local(b);
        if (fmm::is_leaf(bx)) finish_leaf(b);
        for (std::int32_t c = bx.first_child; c < bx.first_child + bx.n_children; ++c) downward_subtree(c);
    }

    // Runs visit(root) for every subtree root, the roots handed out one at a time.
    template <class Visit>
    void over_subtrees(Visit&& visit) {
        const std::int64_t roots = std::int64_t(plan.subtree_roots.size());
#pragma omp parallel if (roots > 1)
        {
            set_flush_to_zero_mode();
#pragma omp for schedule(dynamic, 1)
            for (std::int64_t r = 0; r < roots; ++r) visit(plan.subtree_roots[std::size_t(r)]);
        }
    }

    // Runs visit(box) for the boxes above the cut a level at a time, the deepest level first or
    // the root first: the boxes of one level need only the levels below (going up) or above
    // (going down), and each is visited by one thread.
    template <class Visit>
    void over_levels_above_cut(bool deepest_first, Visit&& visit) {
        const std::vector<std::int32_t>& above = plan.boxes_above_cut;
        std::vector<std::size_t> level_starts;  // where each level begins in `above`, and its end
        for (std::size_t k = 0; k < above.size(); ++k)
            if (k == 0 || box(above[k]).level != box(above[k - 1]).level) level_starts.push_back(k);
        level_starts.push_back(above.size());
        const std::int64_t levels = std::int64_t(level_starts.size()) - 1;
#pragma omp parallel if (above.size() >= 256)
        {
            set_flush_to_zero_mode();
            for (std::int64_t step = 0; step < levels; ++step) {
                const std::int64_t level = deepest_first ? levels - 1 - step : step;
                const std::int64_t first = std::int64_t(level_starts[std::size_t(level)]);
                const std::int64_t last = std::int64_t(level_starts[std::size_t(level) + 1]);
#pragma omp for schedule(dynamic, 4)
                for (std::int64_t k = first; k < last; ++k) visit(above[std::size_t(k)]);
            }
        }
    }

    void run() {
        over_subtrees([&](std::int32_t root) { upward_subtree(root); });
        over_levels_above_cut(true, [&](std::int32_t b) {
            if (fmm::source_count(box(b)) > 0) gather_multipole(b);
        });
        over_levels_above_cut(false, [&](std::int32_t b) {
            if (fmm::target_count(box(b)) > 0) gather_local(b);
        });
        over_subtrees([&](std::int32_t root) { downward_subtree(root); });
    }
};

}  // namespace

namespace {

void run_sums(const BoundarySumsPlan& plan, const double* u, const double* q, const std::uint8_t* takes, double* out,
              double* gradient_xy, const NearFieldEntries* kept, BoundarySumsScratch& scratch) {
    if (plan.n_targets == 0) return;
    if (gradient_xy && plan.kind != TargetKind::field_points)
        throw std::invalid_argument("boundary sums: gradients are taken at field points only");
    const std::vector<std::int32_t>& order = plan.element_order();
    std::uint8_t* st = takes ? scratch.takes.at_least(order.size()) : nullptr;
    if (takes) {
        const std::int64_t n = std::int64_t(order.size());
#pragma omp parallel for schedule(static) if (n >= 65536)
        for (std::int64_t k = 0; k < n; ++k) st[std::size_t(k)] = takes[order[std::size_t(k)]];
        if (kept && !std::equal(kept->takes.begin(), kept->takes.end(), st))
            throw std::invalid_argument("boundary sums: the kept near field is of other terms");
    }
    const double* su = in_tree_order(u, order, scratch.u, st, kTakesH);
    const double* sq = in_tree_order(q, order, scratch.q, st, kTakesG);

    const std::size_t expansion_values = plan.tree.boxes.size() * (std::size_t(plan.terms) + 1);
    Expansions x{std::size_t(plan.terms) + 1, scratch.multipoles.at_least(expansion_values),
                 scratch.locals.at_least(expansion_values)};
    // Every slot is written first by the L2P of its leaf.
    const std::size_t n_slots = plan.slot_target.size();
    double* sums = scratch.sums.at_least(n_slots);
    double* gx = gradient_xy ? scratch.grad_x.at_least(n_slots) : nullptr;
    double* gy = gradient_xy ? scratch.grad_y.at_least(n_slots) : nullptr;

    if (plan.n_elements > 0) Pass{plan, su, sq, x, sums, gx, gy, fmm::near_field_kernels(), st, kept}.run();
    else std::fill_n(sums, n_slots, 0.0);

    const std::int64_t slots = std::int64_t(n_slots);
#pragma omp parallel for schedule(static) if (slots >= 65536)
    for (std::int64_t s = 0; s < slots; ++s) {
        const std::int32_t t = plan.slot_target[std::size_t(s)];
        if (t < 0) continue;
        out[t] = sums[std::size_t(s)];
        if (gradient_xy) {
            gradient_xy[2 * std::size_t(t)] = gx[std::size_t(s)];
            gradient_xy[2 * std::size_t(t) + 1] = gy[std::size_t(s)];
        }
    }
}

}  // namespace

void apply_boundary_sums(const BoundarySumsPlan& plan, const double* u, const double* q, double* out,
                         double* gradient_xy) {
    BoundarySumsScratch scratch;
    run_sums(plan, u, q, nullptr, out, gradient_xy, nullptr, scratch);
}

void apply_boundary_sums(const BoundarySumsPlan& plan, const double* u, const double* q, const std::uint8_t* takes,
                         double* out, const NearFieldEntries* kept, BoundarySumsScratch* scratch) {
    if (kept && !takes) throw std::invalid_argument("boundary sums: kept entries need their terms");
    BoundarySumsScratch own;
    run_sums(plan, u, q, takes, out, nullptr, kept, scratch ? *scratch : own);
}

std::size_t boundary_sums_bytes(std::int64_t n_elements, std::int64_t n_targets, double tolerance) {
    // An upper estimate from the sizes measured on the disk and the plate of the benchmark (at
    // most one box per 8 elements and targets, about 1.3 measured): per element its record,
    // orders and values in tree order and the planning's copies; per target its slot, order
    // and sum; per box its record, frame, lists and two expansions.
    const std::int64_t n = std::max<std::int64_t>(n_elements, 0), m = std::max<std::int64_t>(n_targets, 0);
    const std::int64_t boxes = (n + m) / 8 + 1;
    const std::size_t per_box = sizeof(TreeBox) + sizeof(fmm::ExpansionFrame) + 120 +
                                2 * (std::size_t(terms_for_tolerance(tolerance)) + 1) * sizeof(Complex);
    return std::size_t(n) * (2 * sizeof(fmm::SourceElement) + 48) + std::size_t(m) * 64 + std::size_t(boxes) * per_box;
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
                   plan.elements.capacity() * sizeof(fmm::SourceElement) + plan.slot_xy.capacity() * 8 +
                   (plan.slot_target.capacity() + plan.leaf_slots.capacity() + plan.target_leaves.capacity()) * 4;
    s.apply_bytes = 2 * plan.tree.boxes.size() * (std::size_t(plan.terms) + 1) * sizeof(Complex) +
                    plan.slot_target.size() * 8 + 2 * std::size_t(plan.n_elements) * 8;
    return s;
}

}  // namespace bem2d
