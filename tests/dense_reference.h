// The reference for the fast solve's accuracy, written plainly: the dense system solved by LU and
// refined with residuals summed in long double, the exact solution of the system the dense run
// assembles to the last bits of double. Used by the tests and by bench/fast_accuracy.cpp.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "bem/boundary_phases.h"
#include "core/bem_problem.h"

extern "C" {
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda, const int* ipiv,
             double* b, const int* ldb, int* info, std::size_t);
}

namespace bem2d::testing_support {

struct DenseReference {
    std::vector<double> refined;    // refined until a step no longer halves the correction
    std::vector<double> unrefined;  // the LU solution alone, as the dense run leaves it
    int steps = 0;
};

// Assembles the problem's dense system (the problem needs its matrix) and solves it.
inline DenseReference refined_dense_solution(BemProblem& p) {
    assemble_rhs(p);
    assemble_matrix(p);
    const int n = p.n_elements, one = 1;
    const std::vector<double> a(p.system_matrix.data(), p.system_matrix.data() + std::size_t(n) * n);
    std::vector<double> lu = a, x(p.rhs.data(), p.rhs.data() + n), d(n);
    std::vector<int> pivots(n);
    int info = 0;
    dgetrf_(&n, &n, lu.data(), &n, pivots.data(), &info);
    dgetrs_("N", &n, &one, lu.data(), &n, pivots.data(), x.data(), &n, &info, 1);
    DenseReference reference;
    reference.unrefined = x;
    for (double last = HUGE_VAL; reference.steps < 10; ++reference.steps) {
        std::vector<long double> r(p.rhs.data(), p.rhs.data() + n);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) r[i] -= (long double)a[i + std::size_t(j) * n] * x[j];
        for (int i = 0; i < n; ++i) d[i] = double(r[i]);
        dgetrs_("N", &n, &one, lu.data(), &n, pivots.data(), d.data(), &n, &info, 1);
        double step = 0;
        for (int i = 0; i < n; ++i) {
            x[i] += d[i];
            step = std::max(step, std::fabs(d[i]));
        }
        if (!(step < 0.5 * last)) break;
        last = step;
    }
    reference.refined = x;
    return reference;
}

// The largest difference of x from the reference, relative to the reference's largest value.
inline double relative_error(const double* x, const std::vector<double>& reference) {
    double diff = 0, scale = 0;
    for (std::size_t k = 0; k < reference.size(); ++k) {
        diff = std::max(diff, std::fabs(x[k] - reference[k]));
        scale = std::max(scale, std::fabs(reference[k]));
    }
    return diff / scale;
}

}  // namespace bem2d::testing_support
