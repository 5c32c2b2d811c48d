// Creating the arrays of the run's BemProblem, once, exactly sized.
#include "core/bem_problem.h"

#include <limits>
#include <new>
#include <string>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "core/memory_check.h"
#include "core/run_failure.h"

namespace bem2d {

namespace {
// Arrays of several megabytes (the matrix) are aligned to, and asked to be backed by, 2 MiB
// pages: the matrix pass touches every page once and the solve sweeps it N times, so large
// pages save most of the page faults and TLB misses, and make freeing the matrix cheap.
constexpr std::size_t kLargePage = std::size_t(2) << 20;

std::size_t alignment_for(std::size_t bytes) { return bytes >= 2 * kLargePage ? kLargePage : kArrayAlignment; }

void ask_for_large_pages(void* memory, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (alignment_for(bytes) == kLargePage) ::madvise(memory, bytes, MADV_HUGEPAGE);  // only advice
#else
    (void)memory;
    (void)bytes;
#endif
}
}  // namespace

template <class T>
ProblemArray<T>::~ProblemArray() {
    if (data_ && owned_) ::operator delete(data_, std::align_val_t{alignment_for(size_ * sizeof(T))});
}

template <class T>
void ProblemArray<T>::swap(ProblemArray& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(owned_, other.owned_);
}

template <class T>
bool ProblemArray<T>::allocate(std::size_t count) {
    ProblemArray<T> fresh;
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(count, sizeof(T), &bytes)) return false;
    if (count > 0) {
        void* memory = ::operator new(bytes, std::align_val_t{alignment_for(bytes)}, std::nothrow);
        if (!memory) return false;
        ask_for_large_pages(memory, bytes);
        fresh.data_ = static_cast<T*>(memory);  // entries stay uninitialised on purpose
        fresh.size_ = count;
    }
    swap(fresh);
    return true;
}

template class ProblemArray<double>;
template class ProblemArray<std::int32_t>;

namespace {
// What a run takes beyond its arrays while they are in use: the deck's text is held already,
// but the solver's buffers, the output buffers and the threads' stacks are still to come.
constexpr std::size_t kWorkingMemory = std::size_t(64) << 20;

template <class T>
void create(ProblemArray<T>& array, const char* name, std::size_t count, std::size_t per_entry) {
    std::size_t values = 0;
    if (__builtin_mul_overflow(count, per_entry, &values) || !array.allocate(values))
        stop_run("cannot create the array " + std::string(name) + " of " + std::to_string(count) +
                 " x " + std::to_string(per_entry) + " values of " + std::to_string(sizeof(T)) +
                 " bytes: not enough memory");
}

// Calls visit(array, name, count, per_entry) for every array of the record, in its order.
template <class Problem, class Visit>
void for_each_array(Problem& p, std::size_t n, std::size_t m, Visit&& visit) {
    const std::int64_t order = system_order(p);
    const std::size_t unknowns = order > 0 ? std::size_t(order) : 0;
    visit(p.system_matrix, "system_matrix", unknowns, unknowns);
    visit(p.rhs, "rhs", unknowns, 1);
    visit(p.solution, "solution", unknowns, 1);
    visit(p.colloc_xy, "colloc_xy", n, 2);
    visit(p.colloc_offset_xy, "colloc_offset_xy", n, 2);
    visit(p.node_xy, "node_xy", n, 2);
    visit(p.element_nodes, "element_nodes", n, 2);
    visit(p.bc, "bc", n, 2);
    visit(p.normal_xy, "normal_xy", n, 2);
    visit(p.field_xy, "field_xy", m, 2);
    visit(p.field_phi, "field_phi", m, 1);
    visit(p.pivots, "pivots", unknowns, 1);
    visit(p.transfer, "transfer", p.options.robin ? n : 0, 1);
}
}  // namespace

std::size_t run_memory_bytes(const BemProblem& problem, MatrixStorage matrix, std::size_t beyond_arrays) {
    const std::size_t n = element_count(problem);
    const std::size_t m = field_point_count(problem);
    constexpr std::size_t kBeyond64Bits = std::numeric_limits<std::size_t>::max();
    std::size_t needed = 0;
    if (__builtin_add_overflow(kWorkingMemory, beyond_arrays, &needed)) needed = kBeyond64Bits;
    for_each_array(problem, n, m,
                   [&](auto& array, const char*, std::size_t count, std::size_t per_entry) {
                       if (matrix != MatrixStorage::in_problem && static_cast<const void*>(&array) == &problem.system_matrix)
                           return;
                       std::size_t bytes = 0;
                       if (__builtin_mul_overflow(count, per_entry, &bytes) ||
                           __builtin_mul_overflow(bytes, sizeof(array[0]), &bytes) ||
                           __builtin_add_overflow(needed, bytes, &needed))
                           needed = kBeyond64Bits;
                   });
    return needed;
}

void allocate_problem_arrays(BemProblem& problem, MatrixStorage matrix, MemoryPreflight preflight,
                             std::size_t beyond_arrays) {
    // Checked before anything is taken: memory that the system only promises (overcommit)
    // would be found missing in the middle of the solve, by the kernel ending the process.
    if (preflight == MemoryPreflight::checked) stop_unless_memory_available(run_memory_bytes(problem, matrix, beyond_arrays));
    for_each_array(problem, element_count(problem), field_point_count(problem),
                   [&](auto& array, const char* name, std::size_t count, std::size_t per_entry) {
                       if (matrix == MatrixStorage::in_problem || static_cast<const void*>(&array) != &problem.system_matrix)
                           create(array, name, count, per_entry);
                   });
}

}  // namespace bem2d
