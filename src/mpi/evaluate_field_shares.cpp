// The interior potentials of a distributed run: every process its contiguous share of the
// field points, gathered in order on process 0.
#include <mpi.h>

#include <vector>

#include "bem/parallel_blocks.h"
#include "mpi/distributed_phases.h"
#include "results/results_phases.h"

namespace bem2d {

void evaluate_field_shares(BemProblem& p, std::int32_t m, const ProcessGrid& grid) {
    const auto [first, last] = field_share(m, grid);
    // Process 0 holds every point, its own share at the front: it evaluates that share alone.
    const std::int32_t held = p.n_field_points;
    p.n_field_points = last - first;
    evaluate_field_potentials(p);
    p.n_field_points = held;

    std::vector<int> counts(std::size_t(grid.processes)), offsets(std::size_t(grid.processes));
    for (int r = 0; r < grid.processes; ++r) {
        const auto [begin, end] = static_block(std::max(m, 0), r, grid.processes);
        counts[std::size_t(r)] = end - begin;
        offsets[std::size_t(r)] = begin;
    }
    if (grid.rank == 0)
        MPI_Gatherv(MPI_IN_PLACE, 0, MPI_DOUBLE, p.field_phi.data(), counts.data(), offsets.data(), MPI_DOUBLE, 0,
                    MPI_COMM_WORLD);
    else
        MPI_Gatherv(p.field_phi.data(), counts[std::size_t(grid.rank)], MPI_DOUBLE, nullptr, nullptr, nullptr,
                    MPI_DOUBLE, 0, MPI_COMM_WORLD);
}

}  // namespace bem2d
