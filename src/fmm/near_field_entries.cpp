// Keeping the near-field entries of a plan, and adding them in place of computing them.
#include "fmm/near_field_entries.h"


#include "core/floating_point_mode.h"
#include "fmm/boundary_sums_plan.h"

namespace bem2d {
namespace {

// The terms taken, per element in tree order, and their running count: the terms of the
// elements at tree positions begin..end−1 are prefix[end] − prefix[begin].
struct TermCounts {
    std::vector<std::uint8_t> takes;
    std::vector<std::int64_t> prefix;
};

// The flags come in by element number and leave by tree position, so that the elements of a box
// form one contiguous range. Flags G+H, H and none in tree order give prefix 0, 2, 3, 3.
TermCounts count_terms(const BoundarySumsPlan& plan, const std::uint8_t* takes) {
    TermCounts c;
    const std::vector<std::int32_t>& order = plan.element_order();
    c.takes.resize(order.size());
    c.prefix.assign(order.size() + 1, 0);
    for (std::size_t s = 0; s < order.size(); ++s) {
        // Bits other than the two terms are dropped, so a stored zero means exactly that the
        // element has no entries.
        c.takes[s] = takes[order[s]] & (kTakesG | kTakesH);
        c.prefix[s + 1] = c.prefix[s] + ((c.takes[s] & kTakesG) ? 1 : 0) + ((c.takes[s] & kTakesH) ? 1 : 0);
    }
    return c;
}

// Where each target leaf's entries begin: its targets (not the copies that fill its last block)
// times the terms of its near elements.
std::vector<std::int64_t> leaf_starts(const BoundarySumsPlan& plan, const TermCounts& c) {
    const fmm::BoxLists& near = plan.lists.near_field;
    // The extra last element is the total over the leaves, and with no target leaves back() is
    // still valid and 0.
    std::vector<std::int64_t> begin(plan.target_leaves.size() + 1, 0);
    for (std::size_t k = 0; k < plan.target_leaves.size(); ++k) {
        const std::size_t b = std::size_t(plan.target_leaves[k]);
        std::int64_t terms = 0;
        for (std::int64_t e = near.begin[b]; e < near.begin[b + 1]; ++e) {
            const fmm::TreeBox& source = plan.tree.boxes[std::size_t(near.entries[std::size_t(e)])];
            terms += c.prefix[std::size_t(source.source_end)] - c.prefix[std::size_t(source.source_begin)];
        }
        // A leaf with 5 targets whose near boxes take 12 terms together needs 60 entries, though
        // its slots are filled up to 8.
        begin[k + 1] = begin[k] + terms * fmm::target_count(plan.tree.boxes[b]);
    }
    return begin;
}

}  // namespace

void NearFieldEntriesDeleter::operator()(NearFieldEntries* entries) const { delete entries; }

// Sizes the three arrays through the same counting as keep_near_field_entries but computes no
// entry, so a caller can learn the cost before keeping anything.
std::size_t near_field_entries_bytes(const BoundarySumsPlan& plan, const std::uint8_t* takes) {
    const TermCounts c = count_terms(plan, takes);
    return std::size_t(leaf_starts(plan, c).back()) * sizeof(double) + c.takes.size() +
           (plan.target_leaves.size() + 1) * sizeof(std::int64_t);
}

NearFieldEntriesPtr keep_near_field_entries(const BoundarySumsPlan& plan, const std::uint8_t* takes) {
    NearFieldEntriesPtr kept(new NearFieldEntries{});
    TermCounts c = count_terms(plan, takes);
    kept->leaf_begin = leaf_starts(plan, c);
    kept->takes = std::move(c.takes);
    // Plain new leaves the doubles uninitialised, so this thread does not touch them here; the
    // loop below fills every one, since leaf_begin counts just what the kernels write.
    kept->values.reset(new double[std::size_t(kept->leaf_begin.back())]);
    const fmm::NearFieldKernels& kernels = fmm::near_field_kernels();
    const fmm::BoxLists& near = plan.lists.near_field;
    const std::int64_t leaves = std::int64_t(plan.target_leaves.size());
    // Each leaf's entries are written by one thread, which also touches their pages first.
#pragma omp parallel
    {
        // Called inside the parallel region so that each thread of the team calls it, not only the
        // one that started the team.
        set_flush_to_zero_mode();
#pragma omp for schedule(dynamic, 16)
        // Leaves differ in work, hence the dynamic schedule; each writes only its own range from
        // leaf_begin, so the result does not depend on which thread takes it.
        for (std::int64_t k = 0; k < leaves; ++k) {
            const fmm::NearFieldTargets slots = plan.leaf_targets(std::int32_t(k), nullptr);
            double* out = kept->values.get() + kept->leaf_begin[std::size_t(k)];
            const std::size_t b = std::size_t(plan.target_leaves[std::size_t(k)]);
            const std::int32_t targets = fmm::target_count(plan.tree.boxes[b]);
            for (std::int64_t e = near.begin[b]; e < near.begin[b + 1]; ++e) {
                const fmm::TreeBox& source = plan.tree.boxes[std::size_t(near.entries[std::size_t(e)])];
                // Null u and q do no harm: with takes given, the flags alone decide which terms
                // are formed. The returned end is the next box's start, which packs a leaf's
                // entries without gaps.
                out = kernels.write_near_field_entries(slots, {plan.elements.data(), nullptr, nullptr, source.source_begin,
                                                               source.source_end, kept->takes.data()},
                                                       targets, out);
            }
        }
    }
    return kept;
}

// The entries must have been kept from this same plan, as nothing here checks it; leaf is an index
// into target_leaves, not a box number.
void add_kept_near_field(const BoundarySumsPlan& plan, const NearFieldEntries& kept, std::int32_t leaf,
                         const fmm::NearFieldTargets& slots, const double* u, const double* q) {
    // This pointer must advance exactly as the writer's did. With 5 targets, an element taking
    // both terms has G at 0..4 and H at 5..9, and the next one starts at 10.
    const double* entry = kept.values.get() + kept.leaf_begin[std::size_t(leaf)];
    const std::size_t b = std::size_t(plan.target_leaves[std::size_t(leaf)]);
    const std::size_t count = std::size_t(fmm::target_count(plan.tree.boxes[b]));  // the copies' sums are never read
    double* sums = slots.sums + slots.begin;
    const fmm::BoxLists& near = plan.lists.near_field;
    for (std::int64_t e = near.begin[b]; e < near.begin[b + 1]; ++e) {
        const fmm::TreeBox& source = plan.tree.boxes[std::size_t(near.entries[std::size_t(e)])];
        for (std::int32_t j = source.source_begin; j < source.source_end; ++j) {
            const std::uint8_t takes = kept.takes[std::size_t(j)];
            if (takes & kTakesG) {
                // A null q still walks over the G entries with a zero factor; skipping them would
                // leave the H that follows misaligned.
                const double qj = q ? q[j] : 0.0;
                for (std::size_t i = 0; i < count; ++i) sums[i] = sums[i] + entry[i] * qj;
                entry += count;
            }
            if (takes & kTakesH) {
                const double uj = u ? u[j] : 0.0;
                for (std::size_t i = 0; i < count; ++i) sums[i] = sums[i] - entry[i] * uj;
                entry += count;
            }
        }
    }
}

}  // namespace bem2d
