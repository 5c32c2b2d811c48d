// The distributed dense solve: LU with partial pivoting by ScaLAPACK's pdgesv over the grid.
#include <mpi.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "bem/boundary_phases.h"
#include "core/free_format.h"
#include "mpi/distributed_phases.h"
#include "mpi/scalapack.h"

namespace bem2d {
namespace {
void write_to_both(RecordOutput* report, RecordOutput* console, std::initializer_list<FreeItem> items) {
    if (!report) return;
    write_free_format(*report, items);
    write_free_format(*console, items);
}

// x, whole, on every process: the first grid column holds it in its local rows of b.
void gather_solution(BemProblem& p, const DistributedSystem& s, const ProcessGrid& grid) {
    const auto rows_of = [&](int row) { return BlockCyclic{s.rows.count, s.rows.block, grid.rows, row}; };
    std::vector<int> counts(std::size_t(grid.processes)), offsets(std::size_t(grid.processes));
    int total = 0;
    for (int r = 0; r < grid.processes; ++r) {
        const int row = r / grid.columns, column = r % grid.columns;  // the grid is numbered row by row
        counts[std::size_t(r)] = column == 0 ? rows_of(row).local_count() : 0;
        offsets[std::size_t(r)] = total;
        total += counts[std::size_t(r)];
    }
    std::vector<double> packed(static_cast<std::size_t>(total));
    MPI_Allgatherv(s.rhs.data(), counts[std::size_t(grid.rank)], MPI_DOUBLE, packed.data(), counts.data(),
                   offsets.data(), MPI_DOUBLE, MPI_COMM_WORLD);
    for (int row = 0; row < grid.rows; ++row) {
        const double* from = packed.data() + offsets[std::size_t(row * grid.columns)];
        rows_of(row).for_each_block([&](std::int32_t begin, std::int32_t end, std::int32_t local) {
            std::copy(from + local, from + local + (end - begin), p.solution.data() + begin);
        });
    }
}
// min |U(k, k)| / max |U(k, k)| over the diagonal of the factors, as the one-process solve
// takes it: each process looks at the diagonal entries it holds. Collective.
double pivot_ratio(const DistributedSystem& s, const ProcessGrid&) {
    double extremes[2] = {std::numeric_limits<double>::infinity(), 0.0};  // smallest, −largest
    s.columns.for_each_block([&](std::int32_t begin, std::int32_t end, std::int32_t local_column) {
        s.rows.for_each_block([&](std::int32_t row_begin, std::int32_t row_end, std::int32_t local_row) {
            for (std::int32_t k = std::max(begin, row_begin); k < std::min(end, row_end); ++k) {
                const double pivot = std::fabs(s.matrix[std::size_t(local_column + (k - begin)) * std::size_t(s.leading_dimension) +
                                                        std::size_t(local_row + (k - row_begin))]);
                extremes[0] = std::fmin(extremes[0], pivot);
                extremes[1] = std::fmin(extremes[1], -pivot);
            }
        });
    });
    MPI_Allreduce(MPI_IN_PLACE, extremes, 2, MPI_DOUBLE, MPI_MIN, MPI_COMM_WORLD);
    return extremes[0] / -extremes[1];
}

// ScaLAPACK's estimate of 1/(‖A‖₁·‖A⁻¹‖₁) from the factors, as dgecon's in one process. Collective.
double reciprocal_condition(const DistributedSystem& s, const int* descriptor_a, double one_norm) {
    const int n = s.rows.count, one = 1, query = -1;
    double rcond = 0.0, work_size = 0.0;
    int iwork_size = 0, info = 0;
    pdgecon_("1", &n, s.matrix.data(), &one, &one, descriptor_a, &one_norm, &rcond, &work_size, &query, &iwork_size,
             &query, &info);
    const int lwork = int(work_size) + 1, liwork = iwork_size + 1;
    std::vector<double> work(static_cast<std::size_t>(lwork));
    std::vector<int> iwork(static_cast<std::size_t>(liwork));
    pdgecon_("1", &n, s.matrix.data(), &one, &one, descriptor_a, &one_norm, &rcond, work.data(), &lwork, iwork.data(),
             &liwork, &info);
    return rcond;
}
}  // namespace

SolveStatus solve_distributed_system(BemProblem& p, DistributedSystem& s, const ProcessGrid& grid, RecordOutput* report,
                                     RecordOutput* console, bool estimate_condition) {
    if (p.n_elements < 1) {
        // pdgesv takes an empty system as solved; dgesv rejects its leading dimension 0 (or the
        // negative order) with a status that users of bem2d know, and so does this run.
        SolveStatus status;
        if (report) status = solve_boundary_system(p, *report, *console);
        return status;
    }
    write_to_both(report, console, {std::string_view("   LAPACK direct solver is called ......")});

    const int n = int(system_order(p)), one = 1, first = 0;
    int descriptor_a[9], descriptor_b[9], info = 0;
    descinit_(descriptor_a, &n, &n, &s.rows.block, &s.columns.block, &first, &first, &grid.context,
              &s.leading_dimension, &info);
    descinit_(descriptor_b, &n, &one, &s.rows.block, &s.columns.block, &first, &first, &grid.context,
              &s.leading_dimension, &info);
    // One BLAS thread per process inside the ScaLAPACK calls: its many small steps keep a BLAS
    // team waiting for the other processes' messages, and with several threads per process the
    // solve was 26-34 times slower here (also with one process alone). OpenBLAS's OpenMP build
    // sizes its teams by the OpenMP count of the moment, so that count is lowered for the calls.
    const int pass_threads = omp_get_max_threads();
    omp_set_num_threads(1);
    openblas_set_num_threads(1);
    SolveStatus status;
    if (estimate_condition) {
        std::vector<double> work(std::size_t(s.columns.local_count()) + std::size_t(s.columns.block));
        status.one_norm = pdlange_("1", &n, &n, s.matrix.data(), &one, &one, descriptor_a, work.data());
    }
    pdgesv_(&n, &one, s.matrix.data(), &one, &one, descriptor_a, s.pivots.data(), s.rhs.data(), &one, &one,
            descriptor_b, &status.solver_info);
    if (status.solver_info == 0) status.pivot_ratio = pivot_ratio(s, grid);
    if (estimate_condition && status.solver_info == 0) {
        status.reciprocal_condition = reciprocal_condition(s, descriptor_a, status.one_norm);
    } else if (status.solver_info > 0) {
        status.reciprocal_condition = 0.0;  // exactly singular: U(k, k) = 0, and the solution stays b
    }
    omp_set_num_threads(pass_threads);
    // A singular matrix leaves b as it was, as dgesv does: the gathered solution is then b.
    gather_solution(p, s, grid);

    status.record_status = status.solver_info;
    write_to_both(report, console, {std::string_view("   LAPACK solver info =   "), std::int32_t(status.solver_info)});
    return status;
}

}  // namespace bem2d
