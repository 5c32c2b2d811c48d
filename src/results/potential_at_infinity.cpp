// The potential at infinity of an open region: its record after the solver's, and its share of
// every interior potential.
#include <cmath>
#include <limits>

#include "core/free_format.h"
#include "results/results_phases.h"

namespace bem2d {

double potential_at_infinity(const BemProblem& p) {
    const std::size_t last = element_count(p);
    if (system_order(p) == p.n_elements || p.solution.size() <= last) return std::numeric_limits<double>::quiet_NaN();
    return p.solution[last];
}

void write_potential_at_infinity(const BemProblem& p, RecordOutput& report, RecordOutput& console) {
    if (!p.options.exterior) return;
    for (RecordOutput* out : {&report, &console})
        write_free_format(*out, {std::string_view(" Potential at infinity ="), potential_at_infinity(p)});
}

void add_potential_at_infinity(BemProblem& p) {
    if (system_order(p) == p.n_elements) return;
    const double c = potential_at_infinity(p);
    for (std::size_t i = 0; i < field_point_count(p); ++i) p.field_phi[i] += c;
}

}  // namespace bem2d
