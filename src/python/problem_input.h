// A problem as the Python module hands it to the phases: pointers into NumPy arrays that the
// caller keeps alive and unchanged while the phases run, laid out as the record's own arrays.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/bem_problem.h"

namespace bem2d {

struct ProblemInput {
    std::int32_t n_elements = 0;              // N
    std::int32_t n_field_points = 0;          // M
    const double* node_xy = nullptr;          // N pairs
    const std::int32_t* element_nodes = nullptr;  // N pairs of 1-based node numbers
    // The kind code and the prescribed value of element j at kinds[j·kinds_step] and
    // values[j·values_step] (columns of one table need not lie side by side).
    const double* kinds = nullptr;
    std::ptrdiff_t kinds_step = 1;
    const double* values = nullptr;
    std::ptrdiff_t values_step = 1;
    const double* field_xy = nullptr;         // M pairs
    // The transfer coefficient h of element j at transfer[j·transfer_step] where the problem has
    // convection (kind 3) elements, nullptr where it has none.
    const double* transfer = nullptr;
    std::ptrdiff_t transfer_step = 1;
    // What the record makes of the problem: robin where transfer is given, the exterior of the
    // loops as the solve asks.
    ProblemOptions options;
};

// The counts and the options of the record, before its arrays are created for them.
void set_counts(BemProblem& problem, const ProblemInput& input);

// Into a record whose arrays are created: the nodes, the elements and the field points
// borrowed (no copy; the phases only read them), the conditions copied side by side into bc.
void take_input_arrays(BemProblem& problem, const ProblemInput& input);

}  // namespace bem2d
