// The boundary sums Σ_j G_j(P)·q_j − Σ_j H_j(P)·u_j of the constant elements at many target points,
// by a fast multipole method: the same values as the element-by-element passes, to a tolerance,
// in time proportional to N + M instead of N·M.
//
// Tolerance (one meaning everywhere): relative. The largest error at any target is at most T times
// the largest, over the targets, of Σ_j (|G_j q_j| + |F_j u_j|).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/bem_problem.h"

namespace bem2d {

enum class TargetKind {
    field_points,        // any points: every element contributes its G and F
    collocation_points,  // target i is element i's collocation point: the free term replaces its F
};

// The tree, its interaction lists and near-field lists, and the elements and targets in tree order.
struct BoundarySumsPlan;
struct BoundarySumsPlanDeleter {
    void operator()(BoundarySumsPlan* plan) const;
};
using BoundarySumsPlanPtr = std::unique_ptr<BoundarySumsPlan, BoundarySumsPlanDeleter>;

// Built once for the elements of `problem` (node_xy, element_nodes and normal_xy as
// discretise_boundary leaves them; the kind codes are not read) and the n_targets points at
// target_xy (pairs x, y), which must stay valid and unchanged only during this call. With
// TargetKind::collocation_points, target i is element i's own collocation point and n_targets
// must be N: its own element contributes its G as in the matrix and the free term 0.5·u_i in place
// of F. tolerance is the relative accuracy above, in (0, 1). A tolerance outside it, a wrong
// number of collocation targets or counts past 2^31 − 1 throw std::invalid_argument; memory that
// cannot be had throws std::bad_alloc.
BoundarySumsPlanPtr plan_boundary_sums(const BemProblem& problem, const double* target_xy, std::int64_t n_targets,
                                       TargetKind kind, double tolerance);

// out[t] = Σ_j G_j(P_t)·q_j − Σ_j H_j(P_t)·u_j over all elements j (H = F but for the free term
// above), for t = 0..n_targets−1 in the caller's order. u or q may be nullptr, taken as zero.
// With gradient_xy, at field points only, also the gradient of the sum with respect to P_t, as
// pairs (∂/∂x, ∂/∂y): the element integrals' own gradients in the near field, the derivative of
// the local expansions in the far field; the sums are the same bits as without.
// Parallel inside (OpenMP over boxes). Deterministic: every target's sum is formed in one fixed
// order, so the result does not depend on the number of threads at all.
void apply_boundary_sums(const BoundarySumsPlan& plan, const double* u, const double* q, double* out,
                         double* gradient_xy = nullptr);

// Which of its two terms an element brings to a sum: G·q, H·u or both. A term not taken is not
// formed at all (its integral not computed, its value read as zero), as the matrix leaves out a
// weight that is absent (core/element_terms.h).
inline constexpr std::uint8_t kTakesG = 1, kTakesH = 2;

// The near-field entries of a plan for one choice of terms, kept for the applies that take those
// terms again: for every (target, element) pair of the near field, in double, the element's G
// where it takes G·q and its H where it takes H·u; nothing of an element that takes neither.
struct NearFieldEntries;
struct NearFieldEntriesDeleter {
    void operator()(NearFieldEntries* entries) const;
};
using NearFieldEntriesPtr = std::unique_ptr<NearFieldEntries, NearFieldEntriesDeleter>;

// The bytes that keep_near_field_entries takes for these terms (takes: one per element, in the
// caller's order), counted before anything is taken: 8 per (target slot, element, term) of the
// near field.
std::size_t near_field_entries_bytes(const BoundarySumsPlan& plan, const std::uint8_t* takes);

// Computes and keeps the entries, by the same kernels as the applies that compute them. Parallel
// inside; memory that cannot be had throws std::bad_alloc.
NearFieldEntriesPtr keep_near_field_entries(const BoundarySumsPlan& plan, const std::uint8_t* takes);

// The arrays an apply works in (the boxes' expansions, the values in tree order, the sums of the
// slots), held between the applies of one caller: an apply given them takes none anew, which at
// a million elements spares a sixth of a product. One apply at a time with one scratch.
struct BoundarySumsScratch;
struct BoundarySumsScratchDeleter {
    void operator()(BoundarySumsScratch* scratch) const;
};
using BoundarySumsScratchPtr = std::unique_ptr<BoundarySumsScratch, BoundarySumsScratchDeleter>;
BoundarySumsScratchPtr boundary_sums_scratch();

// As apply_boundary_sums, with each element's terms chosen (takes, caller's order): element j
// adds G_j(P_t)·q_j only where it takes G·q and −H_j(P_t)·u_j only where it takes H·u, its other
// value taken as zero also in the far field. With `kept`, made for this plan and the same takes,
// the near field's entries are read from it instead of computed, in the same order: the same bits.
void apply_boundary_sums(const BoundarySumsPlan& plan, const double* u, const double* q, const std::uint8_t* takes,
                         double* out, const NearFieldEntries* kept = nullptr, BoundarySumsScratch* scratch = nullptr);

// The targets (the caller's indices, ascending) that lie exactly on an element of `problem`, the
// problem the plan was built for, between its nodes or on one: every such element is in the near
// field of the target's leaf, as no box pair that holds both can be well separated. Each leaf's
// near elements are first tested against the box of its targets, so the search costs about one
// box test per near element and leaf. Parallel inside.
std::vector<std::int32_t> targets_on_elements(const BoundarySumsPlan& plan, const BemProblem& problem);

// For a memory preflight: an upper estimate, before anything is built, of the bytes that
// planning and one apply take together for n_elements elements and n_targets targets (about
// 1.4 times what the benchmark's disk and plate took). The stats give a built plan's figures.
std::size_t boundary_sums_bytes(std::int64_t n_elements, std::int64_t n_targets, double tolerance);

struct BoundarySumsStats {
    std::int64_t boxes, leaves, levels;
    int expansion_terms;
    std::int64_t multipole_to_local_pairs, near_field_pairs;  // box pairs
    std::int64_t near_field_element_evaluations;             // (target, element) pairs done exactly
    std::size_t plan_bytes, apply_bytes;
};
BoundarySumsStats boundary_sums_stats(const BoundarySumsPlan& plan);

}  // namespace bem2d
