// Creating the arrays of the run's BemProblem, once, exactly sized.
#include "driver/bem_problem.h"

#include <new>
#include <string>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "driver/run_failure.h"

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
    if (data_) ::operator delete(data_, std::align_val_t{alignment_for(size_ * sizeof(T))});
}

template <class T>
void ProblemArray<T>::swap(ProblemArray& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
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
template <class T>
void create(ProblemArray<T>& array, const char* name, std::size_t count, std::size_t per_entry) {
    std::size_t values = 0;
    if (__builtin_mul_overflow(count, per_entry, &values) || !array.allocate(values))
        stop_run("cannot create the array " + std::string(name) + " of " + std::to_string(count) +
                 " x " + std::to_string(per_entry) + " values of " + std::to_string(sizeof(T)) +
                 " bytes: not enough memory");
}
}  // namespace

void allocate_problem_arrays(BemProblem& problem, MatrixStorage matrix) {
    const std::size_t n = element_count(problem);
    const std::size_t m = field_point_count(problem);
    create(problem.system_matrix, "system_matrix", matrix == MatrixStorage::dense ? n : 0, n);
    create(problem.rhs, "rhs", n, 1);
    create(problem.colloc_xy, "colloc_xy", n, 2);
    create(problem.node_xy, "node_xy", n, 2);
    create(problem.element_nodes, "element_nodes", n, 2);
    create(problem.bc, "bc", n, 2);
    create(problem.normal_xy, "normal_xy", n, 2);
    create(problem.field_xy, "field_xy", m, 2);
    create(problem.field_phi, "field_phi", m, 1);
    create(problem.pivots, "pivots", n, 1);
}

}  // namespace bem2d
