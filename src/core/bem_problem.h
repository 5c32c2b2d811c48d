// The single record of one run: the deck's data, the geometry, the system and the results.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/problem_options.h"

namespace bem2d {

// A fixed-size array created once and never grown. Its entries are left uninitialised:
// every phase that fills an array sets each entry that is read later, so a zero-fill pass
// here would only be repeated work (and for the matrix, 8·N² bytes of it).
template <class T>
class ProblemArray {
public:
    ProblemArray() = default;
    ProblemArray(const ProblemArray&) = delete;
    ProblemArray& operator=(const ProblemArray&) = delete;
    ProblemArray(ProblemArray&& other) noexcept { swap(other); }
    ProblemArray& operator=(ProblemArray&& other) noexcept { swap(other); return *this; }
    ~ProblemArray();

    // Returns false when the memory cannot be had; the array is then left empty.
    bool allocate(std::size_t count);
    // An array over memory that its caller owns and keeps while the record lives (the Python
    // module's NumPy arrays, taken without a copy): read by the phases, never freed here.
    static ProblemArray borrowed(T* data, std::size_t count) {
        ProblemArray array;
        array.data_ = data;
        array.size_ = count;
        array.owned_ = false;
        return array;
    }

    T* data() { return data_; }
    const T* data() const { return data_; }
    std::size_t size() const { return size_; }
    T& operator[](std::size_t k) { return data_[k]; }
    const T& operator[](std::size_t k) const { return data_[k]; }

private:
    void swap(ProblemArray& other) noexcept;
    T* data_ = nullptr;
    std::size_t size_ = 0;
    bool owned_ = true;
};

// Alignment of every array: a whole cache line, so that vector stores of pairs and quads of
// entries can be aligned wherever the index allows it.
inline constexpr std::size_t kArrayAlignment = 64;

inline constexpr std::size_t kTitleLength = 80;

// Pairs (x, y), (nx, ny), (first node, second node), (kind code, prescribed value) are kept
// side by side: entry k of a pair array holds its two values at 2k and 2k + 1 (0-based k).
struct BemProblem {
    std::array<char, kTitleLength> title{};  // blank-padded, not terminated
    std::int32_t n_elements = 0;              // N
    std::int32_t n_field_points = 0;          // M
    ProblemOptions options;

    // The system has one unknown per element and, under options.exterior, one more: the potential
    // at infinity C, last, with the equation of the net flux as its last row (system_order).
    ProblemArray<double> system_matrix;        // order × order, column by column, leading dimension order
    ProblemArray<double> rhs;                  // order: the right-hand side, kept as assembled
    ProblemArray<double> solution;             // order: every unknown, as the solve leaves it
    ProblemArray<double> colloc_xy;            // N pairs
    // N pairs: the true midpoint of each element minus its collocation point, exactly (the
    // rounded sum of the nodes puts the point up to half a unit in the last place off it)
    ProblemArray<double> colloc_offset_xy;
    ProblemArray<double> node_xy;              // N pairs
    ProblemArray<std::int32_t> element_nodes;  // N pairs of 1-based node numbers
    ProblemArray<double> bc;                   // N pairs (kind code, prescribed value)
    ProblemArray<double> normal_xy;            // N pairs
    ProblemArray<double> field_xy;             // M pairs
    ProblemArray<double> field_phi;            // M
    ProblemArray<std::int32_t> pivots;         // order
    // N under options.robin: the transfer coefficient h of every kind-3 element (0 on the others);
    // empty otherwise, so that a plain run takes no memory for it.
    ProblemArray<double> transfer;
};

// The counts as sizes (a negative count gives 0), for loops whose indices, as in 2i, can pass
// the 32-bit range.
inline std::size_t element_count(const BemProblem& p) { return p.n_elements > 0 ? std::size_t(p.n_elements) : 0; }
inline std::size_t field_point_count(const BemProblem& p) {
    return p.n_field_points > 0 ? std::size_t(p.n_field_points) : 0;
}

// The order of the collocation system: N, and N + 1 under exterior (a deck without elements has
// no unknown C). Kept in 64 bits: N + 1 can pass the 32-bit range before the memory check stops it.
inline std::int64_t system_order(const BemProblem& p) {
    return std::int64_t(p.n_elements) + (p.options.exterior && p.n_elements > 0 ? 1 : 0);
}

// Kind codes of a boundary condition, compared with the stored double for exact equality.
inline constexpr double kPotentialPrescribed = 1.0;
inline constexpr double kFluxPrescribed = 2.0;
// Under options.robin: q = h·(u∞ − u), the prescribed value u∞ and h in transfer.
inline constexpr double kConvection = 3.0;

// Where the N × N matrix lives: in the record; in blocks spread over several processes, each of
// which creates its own block; or nowhere, for the fast solve, which never forms it. Only with
// in_problem is system_matrix created.
enum class MatrixStorage { in_problem, elsewhere, none };

// Creates every array from n_elements and n_field_points (a count below 1 gives length 0),
// in the order of the record. A size that overflows 64 bits or memory that cannot be had
// stops the run with a diagnostic.
// Whether allocate_problem_arrays first compares what the arrays need with the memory the
// process can have: the run's own record is checked; a small scratch record (the checks' coarse
// copy of the boundary) is taken as it comes, after the run has taken its share.
enum class MemoryPreflight { checked, unchecked };

// beyond_arrays: what the run will take besides the arrays (the fast path's own), counted in
// the check.
void allocate_problem_arrays(BemProblem& problem, MatrixStorage matrix = MatrixStorage::in_problem,
                             MemoryPreflight preflight = MemoryPreflight::checked, std::size_t beyond_arrays = 0);

// What that check compares with the memory the process can have: the arrays for the counts of
// the record, the run's working memory and beyond_arrays (SIZE_MAX when the sum passes 64 bits).
std::size_t run_memory_bytes(const BemProblem& problem, MatrixStorage matrix = MatrixStorage::in_problem,
                             std::size_t beyond_arrays = 0);

}  // namespace bem2d
