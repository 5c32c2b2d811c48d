// "grad_domain.plt": fixed records of x, y and the two components of the gradient of the
// potential, in the layout of "phi_domain.plt" with one field more.
#include "core/run_failure.h"
#include "results/exponent_records.h"
#include "results/results_phases.h"

namespace bem2d {

FieldGradient create_field_gradient(const BemProblem& p) {
    FieldGradient gradient;
    if (!gradient.xy.allocate(2 * field_point_count(p)))
        stop_run("cannot create the array of the gradient at " + std::to_string(field_point_count(p)) +
                 " field points: not enough memory");
    return gradient;
}

void write_field_gradients(const BemProblem& p, const FieldGradient& gradient, RecordOutput& file) {
    write_exponent_records(field_point_count(p),
                           {{p.field_xy.data(), 2}, {p.field_xy.data() + 1, 2}, {gradient.xy.data(), 2},
                            {gradient.xy.data() + 1, 2}},
                           file);
}

}  // namespace bem2d
