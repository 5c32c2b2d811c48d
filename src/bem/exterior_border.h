// The open region (--exterior): one more unknown, the potential at infinity C, and one more
// equation, the net flux. Outside the loops the potential behaves far away as C − (Q/2π)·ln|x|;
// on a circle of radius R → ∞ the representation picks up C, and the ln R of the net flux
// cancels against that of the fundamental solution, so that at collocation point i
//   Σ_j H_ij·u_j − Σ_j G_ij·q_j − C = 0,
// the interior sum gains C alone (the ln|x| far away comes from Σ_j G_j·q_j itself), and
//   Σ_j q_j·L_j = Q
// closes the system, with q the flux along the normal out of the region (into the bodies).
#pragma once

#include <cstddef>

#include "core/bem_problem.h"

namespace bem2d {

// The coefficient of element j's unknown (0-based) in the equation of the net flux: the flux a
// unit of the unknown brings times the element's length (core/element_terms.h).
double net_flux_weight(const BemProblem& problem, std::size_t j);

// Its right-hand side: Q less the prescribed fluxes times their lengths, in element order.
double net_flux_rhs(const BemProblem& problem);

// Under options.exterior: the border of system_matrix, whose N × N part is assembled: the last
// column −1 in every collocation row and 0 in the last, the last row the net-flux weights.
void assemble_exterior_border(BemProblem& problem);

}  // namespace bem2d
