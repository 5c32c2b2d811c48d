// Warnings about the solve and about values that are not finite.
#include "checks/solution_checks.h"

#include <cmath>

#include "core/element_terms.h"

namespace bem2d {

namespace {
// Turns the outcome of the solve and of the interior pass into warnings that carry a likely cause
// where one is known. The first question is whether the solve should estimate its condition; the
// SolveStatus it leaves is then judged, and the boundary values and field potentials are scanned
// for entries that are not finite. The warning functions share no state: each starts from
// likely_cause(findings) and, when that is empty, falls back on what the problem, the status or
// the winding shows. Elements and points are reported by 1-based number.
FirstFew nonfinite_entries(const ProblemArray<double>& values, std::int32_t count) {
    FirstFew few;
    for (std::int32_t k = 0; k < count; ++k)
        if (!std::isfinite(values[k])) few.note(k + 1);
    return few;
}

// An empty cause adds nothing, so callers append the result without testing it first.
std::string with_cause(const std::string& cause) { return cause.empty() ? "" : "; likely cause: " + cause; }
}  // namespace

namespace {
// Where the potential is prescribed, or tied by a convection condition with h > 0 to its ambient
// value: either fixes the constant that flux conditions leave open. Those are the elements whose
// flux depends on their unknown or is it (element_terms.h): a G in their column.
bool potential_prescribed_somewhere(const BemProblem& p) {
    // Stops at the first such element; a problem without elements gives false.
    for (std::size_t j = 0; j < element_count(p); ++j) {
        const ElementTerms t = element_terms(p, j);
        if (t.has_values && t.g_weight != 0.0) return true;
    }
    return false;
}
}  // namespace

bool condition_worth_estimating(const BemProblem& p, const BoundaryFindings& findings) {
    // The scan of the elements stands last, so it runs only when the findings alone do not ask for
    // the estimate.
    return !findings.clean() || findings.scale.capacity_near_one() || !potential_prescribed_somewhere(p);
}

void warn_about_solve(const BemProblem& p, const SolveStatus& status, const BoundaryFindings& findings,
                      Warnings& warnings) {
    std::string cause = likely_cause(findings);
    // The count is tested because an empty boundary also prescribes no potential, and the sentence
    // about every element would make no sense for it.
    if (cause.empty() && p.n_elements > 0 && !potential_prescribed_somewhere(p))
        cause = "the flux is prescribed on every element, which fixes the potential only up to a constant: "
                "prescribe the potential on one element at least";
    if (status.solver_info > 0) {
        FirstFew other_kinds;
        bool convection = false;
        for (std::int32_t j = 0; j < p.n_elements; ++j)
            if (!element_terms(p, std::size_t(j)).has_values) {
                other_kinds.note(j + 1);
                convection = convection || p.bc[2 * j] == kConvection;
            }
        // Elements without values replace whatever cause was found above, since they are tied
        // directly to the singular system.
        if (!other_kinds.empty())
            cause = name_first_few("element", "elements", other_kinds) +
                    (p.options.robin ? " with a kind code neither 1, 2 nor 3" : " with a kind code neither 1 nor 2") +
                    (convection ? " (kind 3, the convection condition, needs --robin)" : "");
        warn(warnings, "the system is singular (solver info = " + std::to_string(status.solver_info) +
                           "): the boundary values written are the unsolved right-hand side, not a solution" +
                           with_cause(cause));
        return;
    }
    // Said already: a rejected argument, and a matrix with NaN or infinite entries, whose values
    // the warnings about them cover.
    if (status.solver_info < 0 || findings.geometry.breaks_integrals()) return;
    // Tested before the general case, so that a degenerate scale gets its own warning and the same
    // small condition number is not reported a second time below.
    if (findings.scale.spoils(p.n_elements, status.reciprocal_condition)) {
        warn_about_degenerate_scale(findings.scale, p.n_elements, status.reciprocal_condition, warnings);
        return;
    }
    std::string evidence;
    double round_off = 0.0;
    if (status.reciprocal_condition < kNearlySingular) {
        evidence = "reciprocal condition number " + short_number(status.reciprocal_condition) + ", 1-norm";
        // For example, a reciprocal condition of 1e-13 gives 1.1e-3 of the largest boundary value;
        // at 1.1e-16 or below the result reaches 1 and the text speaks of every digit.
        round_off = 1.1e-16 / status.reciprocal_condition;
    } else if (std::isnan(status.reciprocal_condition) && status.pivot_ratio < kNearlySingular) {
        evidence = "its smallest pivot is " + short_number(status.pivot_ratio) + " of the largest";
        round_off = 1.1e-16 / status.pivot_ratio;
    } else {
        return;
    }
    warn(warnings, "the system is nearly singular (" + evidence + "): " +
                       (round_off >= 1.0 ? std::string("the boundary values may be wrong in every digit")
                                         : "the round-off of the solve alone may reach " + short_number(round_off) +
                                               " of the largest boundary value") +
                       with_cause(cause));
}

void warn_about_nonfinite_boundary_values(const BemProblem& p, const SolveStatus& status,
                                          const BoundaryFindings& findings, Warnings& warnings) {
    // Counts n_elements, not the system's order: under options.exterior the last unknown is C,
    // which has no element number to report.
    const FirstFew bad = nonfinite_entries(p.solution, p.n_elements);
    if (bad.empty()) return;
    std::string cause = likely_cause(findings);
    if (cause.empty() && status.solver_info > 0) cause = "the singular system";
    warn(warnings, std::to_string(bad.total) + " of " + std::to_string(p.n_elements) +
                       (bad.total == 1 ? " solved boundary values is" : " solved boundary values are") + " NaN or infinite (" + name_first_few("element", "elements", bad) +
                       ")" + with_cause(cause));
}

void warn_about_nonfinite_field_potentials(const BemProblem& p, const FieldPointWinding& winding,
                                           const BoundaryFindings& findings, Warnings& warnings) {
    const FirstFew bad = nonfinite_entries(p.field_phi, p.n_field_points);
    if (bad.empty()) return;
    std::string cause = likely_cause(findings);
    // Boundary values are blamed before points on the boundary, because one bad value there can
    // spoil the potentials wherever the points lie.
    if (cause.empty() && !nonfinite_entries(p.solution, p.n_elements).empty()) cause = "boundary values that are not finite";
    if (cause.empty() && winding.on_boundary > 0) cause = "field points on the boundary";
    warn(warnings, std::to_string(bad.total) + " of " + std::to_string(p.n_field_points) +
                       (bad.total == 1 ? " field potentials is" : " field potentials are") + " NaN or infinite (" + name_first_few("field point", "field points", bad) +
                       ")" + with_cause(cause));
}

}  // namespace bem2d
