// The few BLAS and LAPACK routines the compressed solver calls (OpenBLAS), Fortran interface:
// 32-bit integers, every argument by reference, column-major arrays.
#pragma once

extern "C" {
// The trailing std::size_t values are the hidden lengths of the character arguments, one per
// character argument, which Fortran compilers append after the visible ones.
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc, std::size_t, std::size_t);
void dgemv_(const char* trans, const int* m, const int* n, const double* alpha, const double* a, const int* lda,
            const double* x, const int* incx, const double* beta, double* y, const int* incy, std::size_t);
// Overwrites a with L and U; info > 0 names an exactly zero pivot, counted from 1 as ipiv is.
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
// Takes a and ipiv just as dgetrf_ left them, and overwrites b with the solution.
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda, const int* ipiv,
             double* b, const int* ldb, int* info, std::size_t);
// Leaves R in the upper triangle and the reflectors below it, so R must be copied out before
// dorgqr_ overwrites a with Q's columns.
void dgeqrf_(const int* m, const int* n, double* a, const int* lda, double* tau, double* work, const int* lwork,
             int* info);
void dorgqr_(const int* m, const int* n, const int* k, double* a, const int* lda, const double* tau, double* work,
             const int* lwork, int* info);
// Destroys a; s comes in descending order, and lwork = −1 only returns the best work size in
// work[0].
void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, double* a, const int* lda, double* s,
             double* u, const int* ldu, double* vt, const int* ldvt, double* work, const int* lwork, int* info,
             std::size_t, std::size_t);
}

namespace bem2d {

// C ← alpha·op(A)·op(B) + beta·C, with op given by 'N' or 'T'.
inline void gemm(char transa, char transb, int m, int n, int k, double alpha, const double* a, int lda,
                 const double* b, int ldb, double beta, double* c, int ldc) {
    if (m <= 0 || n <= 0) return;
    // An empty product leaves beta·C. Handled here, since dgemm_ rejects a leading dimension of 0,
    // which a factor with no rows would have.
    if (k <= 0) {
        // beta = 0 stores zeros without reading C, so NaN or unset entries do not survive.
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < m; ++i) c[i + std::size_t(j) * ldc] = beta == 0.0 ? 0.0 : beta * c[i + std::size_t(j) * ldc];
        return;
    }
    dgemm_(&transa, &transb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
}

}  // namespace bem2d
