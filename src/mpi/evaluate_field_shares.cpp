// The interior potentials of a distributed run: every process its contiguous share of the
// field points, gathered in order on process 0 with where the points lie.
#include <mpi.h>

#include <type_traits>
#include <vector>

#include "bem/parallel_blocks.h"
#include "mpi/distributed_phases.h"

namespace bem2d {

FieldPointWinding evaluate_field_shares(BemProblem& p, std::int32_t m, const ProcessGrid& grid,
                                        FieldEvaluation evaluate, double tolerance, FieldGradient* gradient) {
    const auto [first, last] = field_share(m, grid);
    // Process 0 holds every point, its own share at the front: it evaluates that share alone.
    const std::int32_t held = p.n_field_points;
    p.n_field_points = last - first;
    FieldPointWinding winding = evaluate(p, tolerance, gradient);
    p.n_field_points = held;
    shift_field_point_numbers(winding, first);

    std::vector<int> counts(std::size_t(grid.processes)), offsets(std::size_t(grid.processes));
    for (int r = 0; r < grid.processes; ++r) {
        const auto [begin, end] = static_block(std::max(m, 0), r, grid.processes);
        counts[std::size_t(r)] = end - begin;
        offsets[std::size_t(r)] = begin;
    }
    const auto gather = [&](double* values, const std::vector<int>& sizes, const std::vector<int>& starts) {
        if (grid.rank == 0)
            MPI_Gatherv(MPI_IN_PLACE, 0, MPI_DOUBLE, values, sizes.data(), starts.data(), MPI_DOUBLE, 0, MPI_COMM_WORLD);
        else
            MPI_Gatherv(values, sizes[std::size_t(grid.rank)], MPI_DOUBLE, nullptr, nullptr, nullptr, MPI_DOUBLE, 0,
                        MPI_COMM_WORLD);
    };
    gather(p.field_phi.data(), counts, offsets);
    if (gradient) {
        // Pairs: twice the counts and offsets.
        for (int r = 0; r < grid.processes; ++r) {
            counts[std::size_t(r)] *= 2;
            offsets[std::size_t(r)] *= 2;
        }
        gather(gradient->xy.data(), counts, offsets);
    }

    // The record is plain data: it travels as bytes and is appended share after share.
    static_assert(std::is_trivially_copyable_v<FieldPointWinding>);
    std::vector<FieldPointWinding> shares(grid.rank == 0 ? std::size_t(grid.processes) : 0);
    MPI_Gather(&winding, int(sizeof winding), MPI_BYTE, shares.data(), int(sizeof winding), MPI_BYTE, 0,
               MPI_COMM_WORLD);
    FieldPointWinding all = field_point_winding_for(p.options.exterior);
    for (const FieldPointWinding& share : shares) append_field_point_winding(all, share);
    return all;
}

}  // namespace bem2d
