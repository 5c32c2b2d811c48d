// The BLACS, ScaLAPACK and OpenBLAS entry points that the distributed run calls.
#pragma once

extern "C" {
// BLACS: the process grid over MPI_COMM_WORLD.
void Cblacs_get(int context, int what, int* value);
void Cblacs_gridinit(int* context, const char* order, int rows, int columns);
void Cblacs_gridinfo(int context, int* rows, int* columns, int* row, int* column);
void Cblacs_gridexit(int context);

// ScaLAPACK, 32-bit integers, every argument by reference.
int numroc_(const int* count, const int* block, const int* process, const int* first_process,
            const int* processes);
void descinit_(int* descriptor, const int* rows, const int* columns, const int* row_block,
               const int* column_block, const int* first_row_process, const int* first_column_process,
               const int* context, const int* leading_dimension, int* info);
void pdgesv_(const int* n, const int* nrhs, double* a, const int* ia, const int* ja, const int* desca,
             int* ipiv, double* b, const int* ib, const int* jb, const int* descb, int* info);
double pdlange_(const char* norm, const int* m, const int* n, const double* a, const int* ia, const int* ja,
                const int* desca, double* work);
void pdgecon_(const char* norm, const int* n, const double* a, const int* ia, const int* ja, const int* desca,
              const double* anorm, double* rcond, double* work, const int* lwork, int* iwork, const int* liwork,
              int* info);

// OpenBLAS: the number of threads of its own routines in this process.
void openblas_set_num_threads(int threads);
}
