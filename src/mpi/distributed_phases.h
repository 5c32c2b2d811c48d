// The phases of a distributed run: each process holds its blocks of the system and its share
// of the field points; process 0 holds the deck, the whole results and the files.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "bem/boundary_phases.h"
#include "bem/field_point_winding.h"
#include "core/bem_problem.h"
#include "core/record_output.h"
#include "mpi/process_grid.h"
#include "results/results_phases.h"

namespace bem2d {

// This process's blocks of A·x = b under the block-cyclic layout.
struct DistributedSystem {
    BlockCyclic rows, columns;
    std::int32_t leading_dimension = 1;  // of the local matrix: its local rows, at least 1
    ProblemArray<double> matrix;         // local rows × local columns, column by column
    ProblemArray<double> rhs;            // the local rows of b, on the first grid column only
    ProblemArray<std::int32_t> pivots;   // ScaLAPACK's local row interchanges
};

// The field points of process `rank`: a contiguous block, in order.
std::pair<std::int32_t, std::int32_t> field_share(std::int32_t m, const ProcessGrid& grid);

// Sends N and M from process 0 to every process and returns M; the others keep their own
// share of the field points as their n_field_points.
std::int32_t share_counts(BemProblem& problem, const ProcessGrid& grid);
// Creates this process's blocks of the system for N. Returns "" or the failure, naming the bytes.
std::string allocate_distributed_system(DistributedSystem& system, std::int32_t n, const ProcessGrid& grid);
// Sends the geometry and the boundary conditions from process 0 to every process, and each
// process its own field points.
void share_deck(BemProblem& problem, std::int32_t m, const ProcessGrid& grid);

// rhs, whole, on every process: each computes its share of the rows, and all exchange them;
// then the first grid column copies its rows of b.
void assemble_distributed_rhs(BemProblem& problem, DistributedSystem& system, const ProcessGrid& grid);
// Every process fills its own blocks of the matrix from the geometry, with no communication.
void assemble_distributed_matrix(const BemProblem& problem, DistributedSystem& system);
// pdgesv, then the solution in problem.solution on every process; process 0 writes the solver lines
// (for N < 1 it runs the one-process solve, which reports the same status as bem2d). The status
// as the one-process solve gives it: with estimate_condition also the 1-norm before and
// ScaLAPACK's condition estimate after (collective, on every process).
SolveStatus solve_distributed_system(BemProblem& problem, DistributedSystem& system, const ProcessGrid& grid,
                                     RecordOutput* report, RecordOutput* console, bool estimate_condition);

// The bytes this process's blocks of the system take for N, as allocate_distributed_system
// creates them.
std::size_t distributed_system_bytes(std::int32_t n, const ProcessGrid& grid);

// The solution of process 0 (and its right-hand side) on every process.
void share_solution(BemProblem& problem);

// field_phi: each process evaluates its share of the points with `evaluate` (the dense or the
// fast interior pass, on a record that holds just that share); process 0 gathers the potentials
// in order, and where the points lie, numbered as in the deck.
// With a gradient (each process's for its share, process 0's for every point) the gradients
// are gathered the same way.
using FieldEvaluation = FieldPointWinding (*)(BemProblem& share, double tolerance, FieldGradient* gradient);
FieldPointWinding evaluate_field_shares(BemProblem& problem, std::int32_t m, const ProcessGrid& grid,
                                        FieldEvaluation evaluate, double tolerance, FieldGradient* gradient);

// The timing line on process 0: the CPU time of every process summed, and process 0's
// wall-clock time. Collective.
void report_distributed_run_time(double cpu_start, RecordOutput* console, RecordOutput* report);

}  // namespace bem2d
