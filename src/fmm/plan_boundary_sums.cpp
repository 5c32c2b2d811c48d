// Planning the fast boundary sums: the number of expansion terms from the tolerance, the tree,
// the radii of its boxes and the interaction lists.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "fmm/boundary_sums_plan.h"

namespace bem2d {
namespace {

using fmm::TreeBox;

// Pairs of boxes whose radii add up to at most this fraction of their distance are taken by
// expansion: the error of one M2L falls like kSeparation^terms.
constexpr double kSeparation = 0.5;
// At most this many elements and targets in a leaf.
constexpr std::int32_t kLeafSize = 64;
// Coincident points stop splitting here; 2^-48 of the root is near the spacing of doubles.
constexpr std::int32_t kMaxLevel = 48;
// Fewer (target, element) pairs than this cost less exactly than by an M2L.
constexpr std::int64_t kDirectPairs = 64;

// The smallest number of terms whose truncation error, kSeparation^terms/(1 − kSeparation) for
// the multipole and the local series each, stays a tenth of the tolerance.
int terms_for(double tolerance) {
    const double target = 0.1 * tolerance * (1.0 - kSeparation) / 2.0;
    const int terms = int(std::ceil(std::log(target) / std::log(kSeparation)));
    return std::clamp(terms, 4, fmm::kMaxTerms);
}

double distance(double x, double y, const TreeBox& b) {
    const double dx = x - b.cx, dy = y - b.cy;
    return std::sqrt(dx * dx + dy * dy);
}

// The radii of every box from its own contents, scanned in parallel over the boxes.
void measure_box_radii(BoundarySumsPlan& plan) {
    std::vector<TreeBox>& boxes = plan.tree.boxes;
    const std::int64_t n_boxes = std::int64_t(boxes.size());
#pragma omp parallel for schedule(dynamic, 8) if (n_boxes >= 64)
    for (std::int64_t k = 0; k < n_boxes; ++k) {
        TreeBox& b = boxes[std::size_t(k)];
        double source_radius = 0.0, target_radius = 0.0;
        for (std::int32_t j = b.source_begin; j < b.source_end; ++j) {
            const fmm::SourceElement& e = plan.elements[std::size_t(j)];
            source_radius = std::max({source_radius, distance(e.x1, e.y1, b), distance(e.x2, e.y2, b)});
        }
        for (std::int32_t t = b.target_begin; t < b.target_end; ++t)
            target_radius = std::max(target_radius,
                                     distance(plan.target_xy[2 * std::size_t(t)], plan.target_xy[2 * std::size_t(t) + 1], b));
        // A NaN coordinate must not pass for a near point: such a box is never well separated.
        b.source_radius = std::isnan(source_radius) ? HUGE_VAL : source_radius;
        b.target_radius = std::isnan(target_radius) ? HUGE_VAL : target_radius;
    }
}

}  // namespace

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
    plan->terms = terms_for(tolerance);
    plan->separation = kSeparation;
    plan->n_elements = std::int32_t(n);
    plan->n_targets = std::int32_t(n_targets);

    // Each element is placed by its collocation point: the given one for collocation targets,
    // else its midpoint as discretise_boundary forms it.
    std::vector<fmm::SourceElement> by_index(static_cast<std::size_t>(n));
    std::vector<double> element_points(2 * std::size_t(n));
    for (std::int64_t j = 0; j < n; ++j) {
        const std::size_t k1 = std::size_t(problem.element_nodes[2 * j] - 1);
        const std::size_t k2 = std::size_t(problem.element_nodes[2 * j + 1] - 1);
        fmm::SourceElement& e = by_index[std::size_t(j)];
        e.x1 = problem.node_xy[2 * k1];
        e.y1 = problem.node_xy[2 * k1 + 1];
        e.x2 = problem.node_xy[2 * k2];
        e.y2 = problem.node_xy[2 * k2 + 1];
        e.nx = problem.normal_xy[2 * j];
        e.ny = problem.normal_xy[2 * j + 1];
        e.length = std::sqrt((e.x2 - e.x1) * (e.x2 - e.x1) + (e.y2 - e.y1) * (e.y2 - e.y1));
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
    plan->target_xy.resize(2 * std::size_t(n_targets));
    for (std::int64_t t = 0; t < n_targets; ++t) {
        plan->target_xy[2 * t] = target_xy[2 * std::size_t(target_order[t])];
        plan->target_xy[2 * t + 1] = target_xy[2 * std::size_t(target_order[t]) + 1];
    }

    measure_box_radii(*plan);
    plan->lists = fmm::build_interaction_lists(plan->tree, kSeparation, kDirectPairs);

    plan->frames.reserve(plan->tree.boxes.size());
    for (std::size_t b = 0; b < plan->tree.boxes.size(); ++b) {
        const TreeBox& box = plan->tree.boxes[b];
        plan->frames.push_back({box.cx, box.cy, box.half_width * std::sqrt(2.0)});
        if (fmm::is_leaf(box) && fmm::source_count(box) > 0) plan->source_leaves.push_back(std::int32_t(b));
        if (fmm::is_leaf(box) && fmm::target_count(box) > 0) plan->target_leaves.push_back(std::int32_t(b));
    }
    return plan;
}

}  // namespace bem2d
