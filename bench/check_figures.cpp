// bem2d_check_figures DECK...: the figures the warnings are decided on, per deck, for choosing and
// checking the thresholds: the estimated logarithmic capacity (when the potential is prescribed
// all round), the reciprocal condition number of the solved system, and whether the degenerate
// scale or a near-singular system is reported. One line per deck, blank-separated.
#include <cmath>
#include <cstdio>

#include "bem/boundary_phases.h"
#include "checks/boundary_checks.h"
#include "checks/solution_checks.h"
#include "core/deck_text.h"
#include "core/floating_point_mode.h"
#include "core/input_deck.h"
#include "core/record_output.h"

int main(int argc, char** argv) {
    bem2d::set_flush_to_zero_mode();
#pragma omp parallel
    bem2d::set_flush_to_zero_mode();
    std::printf("# deck N potential_all_round capacity rcond degenerate_scale nearly_singular discretisation_share\n");
    for (int k = 1; k < argc; ++k) {
        bem2d::BemProblem problem;
        bem2d::DeckText deck = bem2d::DeckText::open(argv[k]);
        bem2d::read_deck_header(problem, deck);
        bem2d::allocate_problem_arrays(problem);
        bem2d::read_deck_body(problem, deck);
        bem2d::Warnings warnings;
        warnings.stream = nullptr;
        const bem2d::BoundaryFindings findings = bem2d::check_boundary(problem, warnings);
        bem2d::discretise_boundary(problem);
        bem2d::assemble_rhs(problem);
        bem2d::assemble_matrix(problem);
        bem2d::SolveStatus status;
        {
            bem2d::RecordOutput lines = bem2d::RecordOutput::open_file("check_figures_solver_lines.tmp");
            status = bem2d::solve_boundary_system(problem, lines, lines, true);
        }
        std::remove("check_figures_solver_lines.tmp");
        const std::size_t before = warnings.lines.size();
        bem2d::warn_about_solve(problem, status, findings, warnings);
        bool degenerate = false, nearly_singular = false;
        for (std::size_t w = before; w < warnings.lines.size(); ++w) {
            degenerate |= warnings.lines[w].rfind("the boundary's logarithmic capacity", 0) == 0;
            nearly_singular |= warnings.lines[w].rfind("the system is nearly singular", 0) == 0;
        }
        const double capacity = findings.scale.estimated ? std::exp(findings.scale.log_capacity) : NAN;
        std::printf("%s %d %d %.6f %.3e %d %d %.3g\n", argv[k], problem.n_elements,
                    int(findings.scale.potential_all_round), capacity, status.reciprocal_condition, int(degenerate),
                    int(nearly_singular), findings.scale.discretisation_share);
    }
    return 0;
}
