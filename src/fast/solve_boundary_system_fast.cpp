// The fast solve's phase of the run: the system's products, the solve, its status records.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "bem/boundary_phases.h"
#include "core/free_format.h"
#include "core/memory_check.h"
#include "core/run_failure.h"
#include "core/warnings.h"
#include "fast/bordered_system.h"
#include "fast/boundary_system.h"
#include "fast/fast_phases.h"
#include "fast/fast_tolerance.h"
#include "fmm/boundary_sums.h"

namespace bem2d {
namespace {

// The solver's records under --fast, of the same widths as the dense solve's (40 characters, and
// 26 before the status), so that output.dat keeps its layout whatever the path.
constexpr std::string_view kSolverCalled = "   GMRES iterative solver is called ....";
constexpr std::string_view kSolverStatus = "   GMRES solver status =  ";
static_assert(kSolverCalled.size() == 40 && kSolverStatus.size() == 26);

// The boundary translated by (dx, dy), with its own collocation points and normals, for the
// round-off probe of fast_solve: only what the boundary sums read.
BemProblem translated_boundary(const BemProblem& p, double dx, double dy) {
    BemProblem t;
    t.n_elements = p.n_elements;
    t.options = p.options;
    const std::size_t n = element_count(p);
    if (!t.node_xy.allocate(2 * n) || !t.element_nodes.allocate(2 * n) || !t.bc.allocate(2 * n) ||
        !t.colloc_xy.allocate(2 * n) || !t.colloc_offset_xy.allocate(2 * n) || !t.normal_xy.allocate(2 * n) ||
        !t.transfer.allocate(p.transfer.size()))
        stop_run("cannot create the translated boundary: not enough memory");
    std::copy(p.transfer.data(), p.transfer.data() + p.transfer.size(), t.transfer.data());
    for (std::size_t k = 0; k < n; ++k) {
        t.node_xy[2 * k] = p.node_xy[2 * k] + dx;
        t.node_xy[2 * k + 1] = p.node_xy[2 * k + 1] + dy;
        for (int d = 0; d < 2; ++d) {
            t.element_nodes[2 * k + d] = p.element_nodes[2 * k + d];
            t.bc[2 * k + d] = p.bc[2 * k + d];
        }
    }
    discretise_boundary(t);
    return t;
}

// A translation by about 1/64 of the boundary's extent: every coordinate is rounded anew, and the
// sums' boxes fall elsewhere.
std::pair<double, double> probe_translation(const BemProblem& p) {
    double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
    for (std::size_t k = 0; k < element_count(p); ++k)
        for (int d = 0; d < 2; ++d) {
            lo[d] = std::min(lo[d], p.node_xy[2 * k + d]);
            hi[d] = std::max(hi[d], p.node_xy[2 * k + d]);
        }
    const double extent = std::max(hi[0] - lo[0], hi[1] - lo[1]);
    return {0.0157 * extent, 0.0113 * extent};
}

constexpr double kRoundOffProbeMargin = 10.0;

// "error estimate E after K iterations", the end of every warning of the fast solve.
std::string estimate_reached(const FastSolveReport& result) {
    return "error estimate " + short_number(result.gmres.error_estimate) + " after " +
           std::to_string(result.gmres.iterations) + " iterations";
}

}  // namespace

FastSolveReport solve_to_tolerance(BemProblem& p, const FastSolveSettings& asked) {
    const FastSolveTolerances tolerances = fast_solve_tolerances(p, asked.tolerance);
    FastSolveSettings settings = asked;
    settings.tolerance = tolerances.iterations;
    settings.estimate_condition = asked.estimate_condition && p.n_elements > 1;
    const BoundarySystem system = with_exterior_border(p, multipole_boundary_system(p, tolerances.products));
    // The record keeps the right-hand side as the dense path assembles it, and the solution apart.
    std::copy(system.rhs.begin(), system.rhs.end(), p.rhs.data());
    BemProblem translated;
    const PerturbedSystem perturbed = [&] {
        const auto [dx, dy] = probe_translation(p);
        translated = translated_boundary(p, dx, dy);
        return with_exterior_border(translated, multipole_boundary_system(translated, tolerances.products));
    };
    FastSolveReport result = fast_solve(p, system, settings, p.solution.data(), perturbed);
    result.tolerance = tolerances.answer;
    result.reachable = tolerances.reachable;
    // Below what the products can give on this mesh the answer's error is not known to be within
    // the tolerance, whatever the iterations reached (fast_tolerance.h); nor where their round-off,
    // measured, passes the third of it that the rule gives them.
    result.beyond_reach = beyond_reach(tolerances);
    // One translation is one sample of the round-off: on the disk of radius 1 (fast_solve.cpp) it
    // showed 4.9e-10 where the answer was 7.1e-9 off, hence the margin of ten.
    result.magnified = kRoundOffProbeMargin * result.products_error > tolerances.answer - tolerances.iterations;
    if (result.status == 0 && (result.beyond_reach || result.magnified)) result.status = 1;
    return result;
}

FastSolveReport solve_boundary_system_fast(BemProblem& p, const FastSolveSettings& asked, RecordOutput& report,
                                           RecordOutput& console, Warnings& warnings) {
    for (RecordOutput* out : {&report, &console}) write_free_format(*out, {kSolverCalled});
    const FastSolveReport result = [&] {
        const StopWhenMemoryRunsOut out_of_memory(
            "cannot create the fast solve's sums and compressed inverse for " + std::to_string(p.n_elements) +
            " elements (a looser --preconditioner-tolerance takes less)");
        return solve_to_tolerance(p, asked);
    }();
    for (RecordOutput* out : {&report, &console})
        write_free_format(*out, {kSolverStatus, std::int32_t(result.status)});
    write_free_format(console, {std::string_view("   GMRES iterations ="), std::int32_t(result.gmres.iterations),
                                std::string_view("   estimate ="), result.gmres.error_estimate});
    if (result.status == 1 && result.beyond_reach)
        warn(warnings, "the fast solve cannot promise the tolerance " + short_number(result.tolerance) +
                           " on this mesh: its products reach about " + short_number(result.reachable) + " (" +
                           estimate_reached(result) + ")");
    else if (result.status == 1 && result.magnified)
        warn(warnings, "the fast solve did not reach the tolerance " + short_number(result.tolerance) +
                           ": the system magnifies the round-off of its sums to about " +
                           short_number(result.products_error) + " (" + estimate_reached(result) + ")");
    else if (result.status == 1)
        warn(warnings, "the fast solve did not reach the tolerance " + short_number(result.tolerance) + ": " +
                           estimate_reached(result));
    else if (result.status == 2)
        warn(warnings, "the boundary system is singular (a zero pivot in the compressed inverse): " +
                           estimate_reached(result));
    return result;
}

std::size_t fast_path_bytes_at_least(std::int64_t n, std::int64_t m, double tolerance) {
    if (n < 1) return 0;
    const FastSolveSettings settings;
    const std::size_t solve = boundary_sums_bytes(n, n, fast_solve_tolerances_at_least(n, tolerance).products) +
                              sizeof(double) * std::size_t(n) * std::size_t(settings.leaf_size + 22);
    const std::size_t interior = m > 0 ? boundary_sums_bytes(n, m, fast_interior_tolerance(tolerance)) : 0;
    return std::max(solve, interior);
}

SolveStatus status_for_warnings(const FastSolveReport& report) {
    SolveStatus status;
    if (report.condition.condition > 0) status.reciprocal_condition = 1.0 / report.condition.condition;
    status.record_status = report.status;
    status.iterations = report.gmres.iterations;
    status.error_estimate = report.gmres.error_estimate;
    return status;
}

}  // namespace bem2d
