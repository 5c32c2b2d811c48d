// The near field of the fast boundary sums: the exact element integrals of a range of elements
// at a range of targets, through the element kernels of the dense passes, at the lane width
// those passes use.
#pragma once

#include <cstdint>

#include "fmm/boundary_sums.h"
#include "fmm/source_element.h"

namespace bem2d::fmm {

// Target ranges come in whole blocks of this many, a multiple of every lane width, so that the
// near field runs in full vector steps only; a leaf's last block is filled up with copies of one
// of its targets, whose sums are never read.
inline constexpr std::int32_t kTargetBlock = 4;

// The target slots of one leaf: their points (pairs) and the sums they accumulate.
struct NearFieldTargets {
    const double* xy;
    double* sums;
    std::int32_t begin, end;  // end − begin a multiple of kTargetBlock
    // For collocation points, the tree position of the element whose collocation point is slot
    // `begin` (slot begin + k sits on element own_first + k, which takes the free term 0.5 in
    // place of its F); −1 for field points.
    std::int32_t own_first;
    // For collocation points, the exact offsets of the true midpoints beyond the slots' points
    // (pairs; element_influence.h); nullptr for field points, which lie where they are.
    const double* offset_xy = nullptr;
    // The gradients of the sums, ∂/∂x and ∂/∂y, accumulated beside them; nullptr when not asked
    // (field points only).
    double* grad_x = nullptr;
    double* grad_y = nullptr;
};

// Elements in tree order with their values; u or q nullptr means zero (no q: no G is formed).
// With takes (kTakesG, kTakesH per element, tree order), element j brings G·q_j only where it
// takes G and −H·u_j only where it takes H, and no integral of a term it does not take is formed;
// without, every element takes H, and G where q is given.
struct NearFieldSources {
    const SourceElement* elements;
    const double* u;
    const double* q;
    std::int32_t begin, end;
    const std::uint8_t* takes = nullptr;
};

struct NearFieldKernels {
    int lane_width;
    // sums[i] += Σ_j (G_ij·q_j − H_ij·u_j) over the elements, in element order, for every target,
    // and the same of the gradients where the targets ask for them.
    void (*add_near_field)(const NearFieldTargets&, const NearFieldSources&);
    // The entries that add_near_field would form (no gradients; the sources' takes given) at the
    // first `kept` slots, written from out on: element after element, its G at those slots where
    // it takes G, then its H where it takes H. Returns the end of what was written.
    double* (*write_near_field_entries)(const NearFieldTargets&, const NearFieldSources&, std::int32_t kept,
                                        double* out);
};

// The kernels at the lane width of the dense passes (assembly_kernels().lane_width), so that
// forcing a width for the dense passes forces it here too.
const NearFieldKernels& near_field_kernels();

extern const NearFieldKernels kScalarNearField;
extern const NearFieldKernels kTwoLaneNearField;
extern const NearFieldKernels kFourLaneNearField;

}  // namespace bem2d::fmm
