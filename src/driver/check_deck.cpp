// The --check run: read the deck, check it, write nothing.
#include "driver/check_deck.h"

#include <string>

#include "bem/boundary_phases.h"
#include "checks/boundary_checks.h"
#include "core/deck_text.h"
#include "core/input_deck.h"
#include "core/run_failure.h"
#include "results/results_phases.h"

namespace bem2d {

namespace {
// Runs a deck through reading, boundary checks and the field-point pass, and turns the warnings
// gathered on the way into a status. The header comes first because its counts size the arrays,
// which must exist before the body is read into them. The boundary findings are kept until the
// end, where the field-point warnings take them into account. An array that cannot be created
// stops the run instead of returning a status.
template <class T>
void create(ProblemArray<T>& array, const char* name, std::int32_t count, std::size_t per_entry) {
    // A negative count is taken as 0 before the conversion, which would otherwise turn -1 into a
    // huge unsigned size.
    const std::size_t values = std::size_t(count > 0 ? count : 0) * per_entry;
    if (!array.allocate(values))
        stop_run("cannot create the array " + std::string(name) + " of " + std::to_string(values) +
                 " values: not enough memory");
}

// The arrays of the run but the matrix and the pivots: the checks never solve.
void allocate_arrays_for_checks(BemProblem& p) {
    create(p.solution, "solution", p.n_elements, 1);
    create(p.colloc_xy, "colloc_xy", p.n_elements, 2);
    create(p.colloc_offset_xy, "colloc_offset_xy", p.n_elements, 2);
    create(p.node_xy, "node_xy", p.n_elements, 2);
    create(p.element_nodes, "element_nodes", p.n_elements, 2);
    create(p.bc, "bc", p.n_elements, 2);
    create(p.normal_xy, "normal_xy", p.n_elements, 2);
    create(p.field_xy, "field_xy", p.n_field_points, 2);
    create(p.field_phi, "field_phi", p.n_field_points, 1);
}
}  // namespace

int check_deck_only() {
    DeckText deck = DeckText::open("input.dat");
    Warnings warnings;
    return check_deck(deck, warnings);
}

int check_deck(DeckText& deck, Warnings& warnings) {
    BemProblem problem;
    read_deck_header(problem, deck);
    allocate_arrays_for_checks(problem);
    read_deck_body(problem, deck);

    const BoundaryFindings boundary = check_boundary(problem, warnings);
    discretise_boundary(problem);
    for (std::int32_t j = 0; j < problem.n_elements; ++j) problem.solution[j] = 0.0;  // the potentials are not wanted
    const FieldPointWinding winding = evaluate_field_potentials(problem);
    warn_about_field_points(winding, boundary, warnings);
    // The whole list is tested, so lines the caller had already put in warnings give 1 too.
    return warnings.lines.empty() ? 0 : 1;
}

}  // namespace bem2d
