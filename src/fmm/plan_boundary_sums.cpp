// Planning the fast boundary sums: the number of expansion terms from the tolerance, the tree,
// the radii of its boxes and the interaction lists.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "bem/element_influence.h"
#include "fmm/boundary_sums_plan.h"
#include "fmm/near_field.h"

namespace bem2d {
namespace {

using fmm::TreeBox;

// Pairs of boxes whose radii add up to at most this fraction of their distance are taken by
// expansion: the error of one M2L falls like kSeparation^terms.
constexpr double kSeparation = 0.5;
// At most this many elements and targets in a leaf.
constexpr std::int32_t kLeafSize = 32;
// Coincident points stop the splitting here (boxes 2^-48 of the root wide).
constexpr std::int32_t kMaxLevel = 48;
// Fewer (target, element) pairs than this cost less exactly than by an M2L.
constexpr std::int64_t kDirectPairs = 64;

// The error of one M2L is at most about kSeparation^terms, for a target and a source both on
// the rims of their boxes' circles; over the geometries of the tests (targets a hundredth of
// an element from the boundary, a line of elements, clusters far away) the largest error falls
// like kMeasuredRate^terms. The terms keep that a tenth of the tolerance.
constexpr double kMeasuredRate = 0.4;

// Bounding boxes (x0, x1, y0, y1) of a box's element ends and of its targets.
struct Bounds {
    double x0 = HUGE_VAL, x1 = -HUGE_VAL, y0 = HUGE_VAL, y1 = -HUGE_VAL;
    void add(double x, double y) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
    void add(const Bounds& b) {
        if (!(b.x0 <= b.x1 && b.y0 <= b.y1)) return;  // nothing in b
        add(b.x0, b.y0);
        add(b.x1, b.y1);
    }
    // The farthest corner from the box's centre: a radius that holds every point in the bounds.
    double radius_about(const TreeBox& b) const {
        if (!(x0 <= x1 && y0 <= y1)) return 0.0;
        const double dx = std::max(std::fabs(x0 - b.cx), std::fabs(x1 - b.cx));
        const double dy = std::max(std::fabs(y0 - b.cy), std::fabs(y1 - b.cy));
        return std::sqrt(dx * dx + dy * dy);
    }
};

// The radii of every box, from the bounds of its contents: scanned in the leaves, merged up the
// tree (every parent comes before its children in the box order). The corner of the bounds may
// lie a little farther than any point, which only makes the separation test stricter. A NaN
// coordinate is left out of the bounds; its element or target is NaN whichever way it is taken.
void measure_box_radii(BoundarySumsPlan& plan, const std::vector<double>& target_xy) {
    std::vector<TreeBox>& boxes = plan.tree.boxes;
    const std::int64_t n_boxes = std::int64_t(boxes.size());
    std::vector<Bounds> sources(boxes.size()), targets(boxes.size());
#pragma omp parallel for schedule(dynamic, 64) if (n_boxes >= 1024)
    for (std::int64_t k = 0; k < n_boxes; ++k) {
        const TreeBox& b = boxes[std::size_t(k)];
        if (!fmm::is_leaf(b)) continue;
        for (std::int32_t j = b.source_begin; j < b.source_end; ++j) {
            const fmm::SourceElement& e = plan.elements[std::size_t(j)];
            sources[std::size_t(k)].add(e.x1, e.y1);
            sources[std::size_t(k)].add(e.x2, e.y2);
        }
        for (std::int32_t t = b.target_begin; t < b.target_end; ++t)
            targets[std::size_t(k)].add(target_xy[2 * std::size_t(t)], target_xy[2 * std::size_t(t) + 1]);
    }
    for (std::int64_t k = n_boxes - 1; k > 0; --k) {
        sources[std::size_t(boxes[std::size_t(k)].parent)].add(sources[std::size_t(k)]);
        targets[std::size_t(boxes[std::size_t(k)].parent)].add(targets[std::size_t(k)]);
    }
    for (std::int64_t k = 0; k < n_boxes; ++k) {
        TreeBox& b = boxes[std::size_t(k)];
        b.source_radius = sources[std::size_t(k)].radius_about(b);
        b.target_radius = targets[std::size_t(k)].radius_about(b);
    }
}

// The cut: the first level with kSubtrees boxes or more (the deepest if none has), so that the
// threads can share the subtrees out evenly; the result does not depend on where the cut is.
constexpr std::int32_t kSubtrees = 512;
void cut_for_threads(BoundarySumsPlan& plan) {
    const std::vector<std::int32_t>& level_begin = plan.tree.level_begin;
    std::size_t cut = level_begin.size() - 2;
    for (std::size_t level = 0; level + 1 < level_begin.size(); ++level)
        if (level_begin[level + 1] - level_begin[level] >= kSubtrees) {
            cut = level;
            break;
        }
    for (std::int32_t b = 0; b < level_begin[cut + 1]; ++b) {
        const TreeBox& box = plan.tree.boxes[std::size_t(b)];
        if (b >= level_begin[cut] || fmm::is_leaf(box))
            plan.subtree_roots.push_back(b);
        else
            plan.boxes_above_cut.push_back(b);
    }
}

// The target slots of every target leaf: its targets, then copies of its last one up to whole
// near-field blocks. Collocation targets take their midpoints' offsets (sorted_offset_xy) along.
void lay_out_target_slots(BoundarySumsPlan& plan, const std::vector<double>& sorted_xy,
                          const std::vector<double>& sorted_offset_xy) {
    const std::vector<std::int32_t>& target_order = plan.target_order();
    plan.leaf_slots.push_back(0);
    for (const std::int32_t b : plan.target_leaves) {
        const std::int32_t count = fmm::target_count(plan.tree.boxes[std::size_t(b)]);
        const std::int32_t blocks = (count + fmm::kTargetBlock - 1) / fmm::kTargetBlock;
        plan.leaf_slots.push_back(plan.leaf_slots.back() + blocks * fmm::kTargetBlock);
    }
    plan.slot_xy.resize(2 * std::size_t(plan.leaf_slots.back()));
    plan.slot_offset_xy.resize(sorted_offset_xy.empty() ? 0 : plan.slot_xy.size());
    plan.slot_target.resize(std::size_t(plan.leaf_slots.back()));
    for (std::size_t k = 0; k < plan.target_leaves.size(); ++k) {
        const TreeBox& box = plan.tree.boxes[std::size_t(plan.target_leaves[k])];
        for (std::int32_t s = plan.leaf_slots[k]; s < plan.leaf_slots[k + 1]; ++s) {
            const std::int32_t t = std::min(box.target_begin + (s - plan.leaf_slots[k]), box.target_end - 1);
            const bool copy = t - box.target_begin != s - plan.leaf_slots[k];
            plan.slot_xy[2 * std::size_t(s)] = sorted_xy[2 * std::size_t(t)];
            plan.slot_xy[2 * std::size_t(s) + 1] = sorted_xy[2 * std::size_t(t) + 1];
            if (!plan.slot_offset_xy.empty()) {
                plan.slot_offset_xy[2 * std::size_t(s)] = sorted_offset_xy[2 * std::size_t(t)];
                plan.slot_offset_xy[2 * std::size_t(s) + 1] = sorted_offset_xy[2 * std::size_t(t) + 1];
            }
            plan.slot_target[std::size_t(s)] = copy ? -1 : target_order[std::size_t(t)];
        }
    }
}

}  // namespace

int terms_for_tolerance(double tolerance) {
    const int terms = int(std::ceil(std::log(0.1 * tolerance) / std::log(kMeasuredRate)));
    return std::clamp(terms, 4, fmm::kMaxTerms);
}

void BoundarySumsPlanDeleter::operator()(BoundarySumsPlan* plan) const { delete plan; }

BoundarySumsPlanPtr plan_boundary_sums(const BemProblem& problem, const double* target_xy, std::int64_t n_targets,
                                       TargetKind kind, double tolerance) {
    if (!(tolerance > 0.0 && tolerance < 1.0)) throw std::invalid_argument("boundary sums: tolerance not in (0, 1)");
    const std::int64_t n = problem.n_elements > 0 ? problem.n_elements : 0;
    if (kind == TargetKind::collocation_points && n_targets != n)
        throw std::invalid_argument("boundary sums: collocation targets must be one per element");
    if (n > INT32_MAX || n_targets > INT32_MAX || n_targets < 0)
        throw std::invalid_argument("boundary sums: more than 2^31 − 1 elements or targets");

    BoundarySumsPlanPtr plan(new BoundarySumsPlan{});
    plan->kind = kind;
    plan->tolerance = tolerance;
    plan->terms = terms_for_tolerance(tolerance);
    plan->separation = kSeparation;
    plan->n_elements = std::int32_t(n);
    plan->n_targets = std::int32_t(n_targets);

    // Each element is placed by its collocation point: the given one for collocation targets,
    // else its midpoint as discretise_boundary forms it.
    std::vector<fmm::SourceElement> by_index(static_cast<std::size_t>(n));
    std::vector<double> element_points(2 * std::size_t(n));
    for (std::int64_t j = 0; j < n; ++j) {
        // The element's ends, normal and length exactly as the dense passes take them.
        const baseline::ElementEnds ends = baseline::element_ends(problem, std::int32_t(j));
        fmm::SourceElement& e = by_index[std::size_t(j)];
        e = {ends.x1, ends.y1, ends.x2, ends.y2, ends.nx, ends.ny, ends.length};
        if (kind == TargetKind::collocation_points) {
            element_points[2 * j] = target_xy[2 * j];
            element_points[2 * j + 1] = target_xy[2 * j + 1];
        } else {
            element_points[2 * j] = (e.x1 + e.x2) * 0.5;
            element_points[2 * j + 1] = (e.y1 + e.y2) * 0.5;
        }
    }
    const bool shared = kind == TargetKind::collocation_points;
    plan->tree = fmm::build_box_tree(element_points.data(), std::int32_t(n), target_xy, std::int32_t(n_targets), shared,
                                     kLeafSize, kMaxLevel);

    plan->elements.resize(std::size_t(n));
    for (std::int64_t s = 0; s < n; ++s) plan->elements[std::size_t(s)] = by_index[std::size_t(plan->tree.source_order[s])];
    const std::vector<std::int32_t>& target_order = plan->target_order();
    std::vector<double> sorted_xy(2 * std::size_t(n_targets));
    // Collocation targets lie exactly at their elements' midpoints in the near field: their
    // offsets from the stored points go along (element_influence.h).
    std::vector<double> sorted_offset_xy(kind == TargetKind::collocation_points ? 2 * std::size_t(n_targets) : 0);
    for (std::int64_t t = 0; t < n_targets; ++t) {
        const std::size_t k = std::size_t(target_order[t]);
        sorted_xy[2 * t] = target_xy[2 * k];
        sorted_xy[2 * t + 1] = target_xy[2 * k + 1];
        if (!sorted_offset_xy.empty()) {
            sorted_offset_xy[2 * t] = problem.colloc_offset_xy[2 * k];
            sorted_offset_xy[2 * t + 1] = problem.colloc_offset_xy[2 * k + 1];
        }
    }

    measure_box_radii(*plan, sorted_xy);
    plan->lists = fmm::build_interaction_lists(plan->tree, kSeparation, kDirectPairs);

    plan->frames.reserve(plan->tree.boxes.size());
    for (std::size_t b = 0; b < plan->tree.boxes.size(); ++b) {
        const TreeBox& box = plan->tree.boxes[b];
        plan->frames.push_back({box.cx, box.cy, box.half_width * std::sqrt(2.0)});
        if (fmm::is_leaf(box) && fmm::target_count(box) > 0) plan->target_leaves.push_back(std::int32_t(b));
    }
    plan->target_leaf_of.assign(plan->tree.boxes.size(), -1);
    for (std::size_t k = 0; k < plan->target_leaves.size(); ++k) plan->target_leaf_of[std::size_t(plan->target_leaves[k])] = std::int32_t(k);
    cut_for_threads(*plan);

    lay_out_target_slots(*plan, sorted_xy, sorted_offset_xy);
    return plan;
}

}  // namespace bem2d
