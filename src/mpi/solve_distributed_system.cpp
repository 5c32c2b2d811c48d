// The distributed dense solve: LU with partial pivoting by ScaLAPACK's pdgesv over the grid.
#include <mpi.h>
#include <omp.h>

#include <algorithm>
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
}  // namespace

void solve_distributed_system(BemProblem& p, DistributedSystem& s, const ProcessGrid& grid, RecordOutput* report,
                              RecordOutput* console) {
    if (p.n_elements < 1) {
        // pdgesv takes an empty system as solved; dgesv rejects its leading dimension 0 (or the
        // negative order) with a status that users of bem2d know, and so does this run.
        if (report) solve_boundary_system(p, *report, *console);
        return;
    }
    write_to_both(report, console, {std::string_view("   LAPACK direct solver is called ......")});

    const int n = p.n_elements, one = 1, first = 0;
    int descriptor_a[9], descriptor_b[9], info = 0;
    descinit_(descriptor_a, &n, &n, &s.rows.block, &s.columns.block, &first, &first, &grid.context,
              &s.leading_dimension, &info);
    descinit_(descriptor_b, &n, &one, &s.rows.block, &s.columns.block, &first, &first, &grid.context,
              &s.leading_dimension, &info);
    // One BLAS thread per process inside pdgesv: its many small steps keep a BLAS team waiting
    // for the other processes' messages, and with several threads per process the solve was
    // 26-34 times slower here (also with one process alone). OpenBLAS's OpenMP build sizes its
    // teams by the OpenMP count of the moment, so that count is lowered for the call.
    const int pass_threads = omp_get_max_threads();
    omp_set_num_threads(1);
    openblas_set_num_threads(1);
    int solver_info = 0;
    pdgesv_(&n, &one, s.matrix.data(), &one, &one, descriptor_a, s.pivots.data(), s.rhs.data(), &one, &one,
            descriptor_b, &solver_info);
    omp_set_num_threads(pass_threads);
    // A singular matrix leaves b as it was, as dgesv does: the gathered solution is then b.
    gather_solution(p, s, grid);

    write_to_both(report, console, {std::string_view("   LAPACK solver info =   "), std::int32_t(solver_info)});
}

}  // namespace bem2d
