// The phases that report the results, in the order the run calls them.
#pragma once

#include <cstddef>

#include "bem/field_point_winding.h"
#include "core/bem_problem.h"
#include "core/record_output.h"

namespace bem2d {

// " Boundary Solution:" and (i, solution(i)) for every element, to "output.dat" and "phi_boundary.plt".
void write_boundary_solution(const BemProblem& problem, RecordOutput& report, RecordOutput& plot_file);

// Under options.exterior, " Potential at infinity =" and the solved C, to "output.dat" and the
// console, right after the solver's records; nothing otherwise.
void write_potential_at_infinity(const BemProblem& problem, RecordOutput& report, RecordOutput& console);
// C, the last unknown of the solution under exterior (NaN without one: no elements, or a bounded region).
double potential_at_infinity(const BemProblem& problem);
// field_phi += C at every field point under exterior: the part of the representation that the
// element sums leave out (bem/exterior_border.h). Done apart from the sums, after them, so that
// the gradient of the same sums needs nothing of it.
void add_potential_at_infinity(BemProblem& problem);

// ∂φ/∂x and ∂φ/∂y at every field point (--gradient), the pairs in the order of the deck.
struct FieldGradient {
    ProblemArray<double> xy;
};
// What it takes, for the memory check before the run's arrays are taken.
inline std::size_t field_gradient_bytes(const BemProblem& problem) { return 2 * sizeof(double) * field_point_count(problem); }
// Creates it for the problem's field points; memory that cannot be had stops the run.
FieldGradient create_field_gradient(const BemProblem& problem);

// field_phi: the potential at every interior field point from the complete boundary values.
// Returns where the field points lie, seen by the same pass (the sum of F at each point).
// With a gradient, also ∇φ at every point, the exact derivative of the same sum, from the same
// evaluation of each (point, element) pair: field_phi is the same bits as without.
FieldPointWinding evaluate_field_potentials(BemProblem& problem, FieldGradient* gradient = nullptr);
// The same by the fast multipole method, to the relative tolerance of fmm/boundary_sums.h; where
// the points lie comes from a second fast sum, of F alone.
FieldPointWinding evaluate_field_potentials_fast(BemProblem& problem, double tolerance,
                                                 FieldGradient* gradient = nullptr);

// "phi_domain.plt": one fixed record of 55 characters per field point: x, y and potential.
void write_field_potentials(const BemProblem& problem, RecordOutput& file);
// "grad_domain.plt": one fixed record of 73 characters per field point: x, y, ∂φ/∂x and ∂φ/∂y,
// in the fields of "phi_domain.plt".
void write_field_gradients(const BemProblem& problem, const FieldGradient& gradient, RecordOutput& file);

// One 18-column exponent field (8 significant digits, two-digit exponent, or a three-digit
// exponent in place of the letter E); out must have room for 18 characters.
void format_exponent_field(double value, char* out);

}  // namespace bem2d
