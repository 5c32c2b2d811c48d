// The logarithmic capacity of the boundary, from a coarsened copy.
#include "checks/degenerate_scale.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "bem/assembly_dispatch.h"
#include "bem/boundary_phases.h"

extern "C" {
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda, const int* ipiv,
             double* b, const int* ldb, int* info, std::size_t trans_length);
}

namespace bem2d {
namespace {
// The most elements the coarse copy may have: its dense solve then takes a few milliseconds.
constexpr std::int32_t kMaxCoarseElements = 512;
}  // namespace

double estimate_log_capacity(const BemProblem& p, const BoundaryLoops& loops, std::int32_t* coarse_elements,
                             std::int32_t target_elements, std::int32_t fewest_per_loop) {
    // Every loop keeps about the same share of its nodes, and at least a few (or all it has).
    const std::int32_t n = static_cast<std::int32_t>(loops.loop_elements.size());
    std::vector<std::int32_t> kept;  // 1-based node numbers, loop after loop
    std::vector<std::int32_t> loop_size;
    for (std::int32_t loop = 0; loop < loops.loop_count(); ++loop) {
        const std::int32_t begin = loops.loop_begin[loop], size = loops.loop_begin[loop + 1] - begin;
        std::int32_t keep = std::int32_t(std::int64_t(size) * target_elements / (n > 0 ? n : 1));
        keep = std::min(size, std::max(keep, fewest_per_loop));
        for (std::int32_t k = 0; k < keep; ++k)
            kept.push_back(p.element_nodes[2 * loops.loop_elements[begin + std::int32_t(std::int64_t(k) * size / keep)]]);
        loop_size.push_back(keep);
    }
    // Each loop keeps at least a few elements: a boundary of very many loops would make the copy's
    // dense solve cost more than the run's own. Its capacity is then not estimated.
    if (kept.size() > std::size_t(kMaxCoarseElements)) return std::numeric_limits<double>::quiet_NaN();
    BemProblem coarse;
    coarse.title.fill(' ');
    coarse.n_elements = std::int32_t(kept.size());
    allocate_problem_arrays(coarse, MatrixStorage::in_problem, MemoryPreflight::unchecked);
    for (std::int32_t first = 0, loop = 0; loop < std::int32_t(loop_size.size()); first += loop_size[loop++]) {
        for (std::int32_t k = 0; k < loop_size[loop]; ++k) {
            const std::int32_t node = first + k;
            coarse.node_xy[2 * node] = p.node_xy[2 * (kept[node] - 1)];
            coarse.node_xy[2 * node + 1] = p.node_xy[2 * (kept[node] - 1) + 1];
            coarse.element_nodes[2 * node] = node + 1;
            coarse.element_nodes[2 * node + 1] = first + (k + 1) % loop_size[loop] + 1;
        }
    }
    const std::int32_t m = coarse.n_elements;
    for (std::int32_t j = 0; j < m; ++j) {
        coarse.bc[2 * j] = kPotentialPrescribed;
        coarse.bc[2 * j + 1] = 0.0;
        coarse.rhs[j] = -1.0;  // the matrix holds −G
    }
    discretise_boundary(coarse);
    // On the calling thread: a parallel team would cost more than the work on a busy machine.
    const AssemblyKernels& kernels = assembly_kernels();
    for (std::int32_t j = 0; j < m; ++j) kernels.matrix_column(coarse, j);
    const int order = m, one = 1;
    int info = 0;
    dgetrf_(&order, &order, coarse.system_matrix.data(), &order, coarse.pivots.data(), &info);
    if (info == 0)
        dgetrs_("N", &order, &one, coarse.system_matrix.data(), &order, coarse.pivots.data(), coarse.rhs.data(),
                &order, &info, 1);
    if (coarse_elements) *coarse_elements = m;
    if (info != 0) return 0.0;  // exactly singular: exactly the degenerate scale
    double charge = 0.0;
    for (std::int32_t j = 0; j < m; ++j) {
        const std::int32_t a = coarse.element_nodes[2 * j] - 1, b = coarse.element_nodes[2 * j + 1] - 1;
        charge += coarse.rhs[j] * std::hypot(coarse.node_xy[2 * b] - coarse.node_xy[2 * a],
                                             coarse.node_xy[2 * b + 1] - coarse.node_xy[2 * a + 1]);
    }
    return -2.0 * std::numbers::pi / charge;
}

DegenerateScale check_degenerate_scale(const BemProblem& p, const BoundaryLoops& loops) {
    DegenerateScale scale;
    scale.potential_all_round = p.n_elements > 0;
    for (std::int32_t j = 0; j < p.n_elements && scale.potential_all_round; ++j)
        scale.potential_all_round = p.bc[2 * j] == kPotentialPrescribed;
    // The open region's system carries the potential at infinity and the net flux, which take
    // the equilibrium density's place: it has no degenerate scale.
    if (!scale.potential_all_round || !loops.closed() || loops.loop_count() < 1 || p.options.exterior) return scale;
    scale.log_capacity = estimate_log_capacity(p, loops, &scale.coarse_elements);
    scale.estimated = std::isfinite(scale.log_capacity);
    // A copy of half as many elements gives the capacity's error of discretisation, which falls
    // as the square of the element length: ln c(M) = ln c + k/M². Its share of ln c at the deck's
    // own N is how much of the net charge, and of the fluxes, the nearness to 1 lets through;
    // and ln c itself says whether a coarse copy is near 1 only for its coarseness.
    if (!(std::fabs(scale.log_capacity) < kNearLogCapacityToRefine)) return scale;
    std::int32_t half = 0;
    const double log_half = estimate_log_capacity(p, loops, &half, scale.coarse_elements / 2, 4);
    if (!std::isfinite(log_half) || half >= scale.coarse_elements) return scale;
    const double m = scale.coarse_elements, h = half, n = p.n_elements;
    const double k = (log_half - scale.log_capacity) / (1.0 / (h * h) - 1.0 / (m * m));
    scale.refined_log_capacity = scale.log_capacity - k / (m * m);
    scale.half_elements = half;
    scale.discretisation_share = std::fabs(k / (n * n)) / std::fabs(scale.refined_log_capacity + k / (n * n));
    return scale;
}

void warn_about_degenerate_scale(const DegenerateScale& scale, std::int32_t n_elements, double reciprocal_condition,
                                 Warnings& warnings) {
    // The copy's own figure, unless only the refined one is near 1.
    const bool refined = !(std::fabs(scale.log_capacity) < kDegenerateLogCapacity);
    const std::string estimate =
        refined ? short_number(std::exp(scale.refined_log_capacity)) + " (extrapolated from copies of " +
                      std::to_string(scale.coarse_elements) + " and " + std::to_string(scale.half_elements) + " elements)"
                : short_number(std::exp(scale.log_capacity)) + " (estimated from a copy of " +
                      std::to_string(scale.coarse_elements) + " elements)";
    const std::string scale_it =
        "scale the geometry (multiply the coordinates of every node and field point by 2, say, and the solved "
        "fluxes by the same factor)";
    const std::string rcond = "reciprocal condition number " + short_number(reciprocal_condition);
    const std::string harm =
        scale.shows_in_condition(n_elements, reciprocal_condition)
            ? "the system is nearly singular (" + rcond + ") and the fluxes can be wrong by O(1) however fine the "
              "elements; " + scale_it
            : "at elements this coarse the net flux can be off by up to about " +
                  short_number(100.0 * scale.discretisation_share) + " % (" + rcond + "); refine the elements or " +
                  scale_it;
    warn(warnings, "the boundary's logarithmic capacity is " + estimate +
                       ", the degenerate scale, and the potential is prescribed on every element: " + harm);
}

}  // namespace bem2d
