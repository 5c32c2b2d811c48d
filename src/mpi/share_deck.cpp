// What process 0 sends the others: the counts, then the deck's geometry and field points.
#include <mpi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bem/parallel_blocks.h"
#include "mpi/distributed_phases.h"

namespace bem2d {

// A negative M counts as zero, so the range is then empty. share_deck splits M by the same
// static_block call for each rank, and the two must stay alike: this one sets the n_field_points a
// process works with, the other how many points it is sent.
std::pair<std::int32_t, std::int32_t> field_share(std::int32_t m, const ProcessGrid& grid) {
    return static_block(std::max(m, 0), grid.rank, grid.processes);
}

// Collective. Returns the deck's whole M on every process, which share_deck needs later to work
// out everyone's share.
std::int32_t share_counts(BemProblem& p, const ProcessGrid& grid) {
    std::int32_t counts[2] = {p.n_elements, p.n_field_points};
    MPI_Bcast(counts, 2, MPI_INT32_T, 0, MPI_COMM_WORLD);
    p.n_elements = counts[0];
    // Process 0 keeps the whole M in its record, because share_deck scatters from its full array
    // of points.
    if (grid.rank != 0) {
        const auto [begin, end] = field_share(counts[1], grid);
        p.n_field_points = end - begin;
    }
    return counts[1];
}

// Collective: the broadcasts are matched by their order alone, so every process must make the same
// calls with the same counts, into arrays already created.
void share_deck(BemProblem& p, std::int32_t m, const ProcessGrid& grid) {
    const int pairs = 2 * std::max(p.n_elements, 0);
    MPI_Bcast(p.node_xy.data(), pairs, MPI_DOUBLE, 0, MPI_COMM_WORLD);
    MPI_Bcast(p.element_nodes.data(), pairs, MPI_INT32_T, 0, MPI_COMM_WORLD);
    MPI_Bcast(p.bc.data(), pairs, MPI_DOUBLE, 0, MPI_COMM_WORLD);
    MPI_Bcast(p.colloc_xy.data(), pairs, MPI_DOUBLE, 0, MPI_COMM_WORLD);
    MPI_Bcast(p.colloc_offset_xy.data(), pairs, MPI_DOUBLE, 0, MPI_COMM_WORLD);
    MPI_Bcast(p.normal_xy.data(), pairs, MPI_DOUBLE, 0, MPI_COMM_WORLD);
    // One coefficient per element, hence half of pairs. The robin option must agree on all
    // processes, or some would skip this broadcast and the later calls would no longer match.
    if (p.options.robin) MPI_Bcast(p.transfer.data(), pairs / 2, MPI_DOUBLE, 0, MPI_COMM_WORLD);

    // Each process its own field points: process 0's share stays where it is, at the front.
    std::vector<int> counts(std::size_t(grid.processes)), offsets(std::size_t(grid.processes));
    // Counts and offsets are in doubles, two per point: points 10 to 14 make a count of 10 at
    // offset 20.
    for (int r = 0; r < grid.processes; ++r) {
        const auto [begin, end] = static_block(std::max(m, 0), r, grid.processes);
        counts[std::size_t(r)] = 2 * (end - begin);
        offsets[std::size_t(r)] = 2 * begin;
    }
    // MPI reads the send arguments on the root only, so the other processes pass null for them.
    if (grid.rank == 0)
        MPI_Scatterv(p.field_xy.data(), counts.data(), offsets.data(), MPI_DOUBLE, MPI_IN_PLACE, 0, MPI_DOUBLE, 0,
                     MPI_COMM_WORLD);
    else
        MPI_Scatterv(nullptr, nullptr, nullptr, MPI_DOUBLE, p.field_xy.data(), counts[std::size_t(grid.rank)],
                     MPI_DOUBLE, 0, MPI_COMM_WORLD);
}

// Collective. Both arrays must already have room for the system's order on every process, as only
// values are sent.
void share_solution(BemProblem& p) {
    const int n = int(std::max<std::int64_t>(system_order(p), 0));
    MPI_Bcast(p.solution.data(), n, MPI_DOUBLE, 0, MPI_COMM_WORLD);
    MPI_Bcast(p.rhs.data(), n, MPI_DOUBLE, 0, MPI_COMM_WORLD);
}

}  // namespace bem2d
