// What the kept near-field entries of a plan hold, and how an apply adds them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "fmm/boundary_sums.h"
#include "fmm/near_field.h"

namespace bem2d {

struct BoundarySumsPlan;

// Target leaf k (the plan's target_leaves) has its entries from values[leaf_begin[k]] on: for
// each box of its near list in turn, for each element of the box that takes a term, its G at the
// leaf's targets where it takes G, then its H where it takes H (NearFieldKernels); nothing for
// the copies that fill the leaf's last block of slots.
struct NearFieldEntries {
    std::vector<std::uint8_t> takes;       // the terms they are of, per element in tree order
    std::vector<std::int64_t> leaf_begin;  // one more than there are target leaves
    std::unique_ptr<double[]> values;
};

// slots.sums += the entries of target leaf k times the values u, q (tree order), in the order in
// which add_near_field forms the same terms: per slot G·q added, then H·u subtracted, element by
// element.
void add_kept_near_field(const BoundarySumsPlan& plan, const NearFieldEntries& kept, std::int32_t leaf,
                         const fmm::NearFieldTargets& slots, const double* u, const double* q);

}  // namespace bem2d
