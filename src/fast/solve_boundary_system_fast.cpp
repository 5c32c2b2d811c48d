// The fast solve's phase of the run: the system's products, the solve, its status records.
#include <algorithm>
#include <cstdio>

#include "core/free_format.h"
#include "fast/bordered_system.h"
#include "fast/boundary_system.h"
#include "fast/fast_phases.h"
#include "fmm/boundary_sums.h"

namespace bem2d {
// The products' error is an error of the matrix itself, which no residual can see: it reaches
// the answer multiplied by ‖A⁻¹‖, which grows as N where the potential is prescribed (the disk
// of radius 2 under potential all round, midpoints exact, N = 2^19: the flux's largest error was
// 6.1e-8 with products at 1e-12 and 3.7e-9 at 1e-13). So three digits more than the answer up to
// 1000 elements, and one more digit for every tenfold of N beyond, down to what the expansions
// can give.
double fast_products_tolerance(double tolerance, std::int64_t n_elements) {
    const double growth = n_elements > 1000 ? double(n_elements) / 1000.0 : 1.0;
    return std::max(tolerance * 1e-3 / growth, 1e-15);
}

FastSolveReport solve_boundary_system_fast(BemProblem& p, const FastSolveSettings& asked, RecordOutput& report,
                                           RecordOutput& console) {
    const double tolerance = asked.tolerance;
    // The same records as the dense solve: output.dat keeps its layout whatever the path.
    for (RecordOutput* out : {&report, &console})
        write_free_format(*out, {std::string_view("   LAPACK direct solver is called ......")});

    const BoundarySystem system =
        with_exterior_border(p, multipole_boundary_system(p, fast_products_tolerance(tolerance, p.n_elements)));
    FastSolveSettings settings = asked;
    settings.estimate_condition = asked.estimate_condition && p.n_elements > 1;
    // The record keeps the right-hand side as the dense path assembles it, and the solution apart.
    std::copy(system.rhs.begin(), system.rhs.end(), p.rhs.data());
    const FastSolveReport result = fast_solve(p, system, settings, p.solution.data());

    for (RecordOutput* out : {&report, &console})
        write_free_format(*out, {std::string_view("   LAPACK solver info =   "), std::int32_t(result.status)});
    write_free_format(console, {std::string_view("   GMRES iterations ="), std::int32_t(result.gmres.iterations),
                                std::string_view("   residual ="), result.gmres.error_estimate});
    if (result.status == 1)
        std::fprintf(stderr,
                     "bem2d: warning: the fast solve did not reach the tolerance %.3g: residual %.3g after %d "
                     "iterations\n",
                     tolerance, result.gmres.error_estimate, result.gmres.iterations);
    else if (result.status == 2)
        std::fprintf(stderr,
                     "bem2d: warning: the boundary system is singular (a zero pivot in the compressed inverse): "
                     "residual %.3g after %d iterations\n",
                     result.gmres.error_estimate, result.gmres.iterations);
    return result;
}

std::size_t fast_path_bytes_at_least(std::int64_t n, std::int64_t m, double tolerance) {
    if (n < 1) return 0;
    const FastSolveSettings settings;
    const std::size_t solve = boundary_sums_bytes(n, n, fast_products_tolerance(tolerance, n)) +
                              sizeof(double) * std::size_t(n) * std::size_t(settings.leaf_size + 22);
    const std::size_t interior = m > 0 ? boundary_sums_bytes(n, m, tolerance) : 0;
    return std::max(solve, interior);
}

SolveStatus status_for_warnings(const FastSolveReport& report) {
    SolveStatus status;
    if (report.condition.condition > 0) status.reciprocal_condition = 1.0 / report.condition.condition;
    return status;
}

}  // namespace bem2d
