// The deck's arrays of a record, taken from the caller's memory.
#include "python/problem_input.h"

namespace bem2d {

void set_counts(BemProblem& problem, const ProblemInput& input) {
    problem.title.fill(' ');
    problem.n_elements = input.n_elements;
    problem.n_field_points = input.n_field_points;
    problem.options = input.options;
}

void take_input_arrays(BemProblem& problem, const ProblemInput& input) {
    const std::size_t n = element_count(problem), m = field_point_count(problem);
    // The phases never write into the deck's arrays; the record only holds them as its own type.
    problem.node_xy = ProblemArray<double>::borrowed(const_cast<double*>(input.node_xy), 2 * n);
    problem.element_nodes = ProblemArray<std::int32_t>::borrowed(const_cast<std::int32_t*>(input.element_nodes), 2 * n);
    problem.field_xy = ProblemArray<double>::borrowed(const_cast<double*>(input.field_xy), 2 * m);
    for (std::size_t j = 0; j < n; ++j) {
        problem.bc[2 * j] = input.kinds[std::ptrdiff_t(j) * input.kinds_step];
        problem.bc[2 * j + 1] = input.values[std::ptrdiff_t(j) * input.values_step];
        if (problem.options.robin) problem.transfer[j] = input.transfer[std::ptrdiff_t(j) * input.transfer_step];
    }
}

}  // namespace bem2d
