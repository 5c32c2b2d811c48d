// The boundary section of the report and the plot file of the solved boundary values.
#include "core/free_format.h"
#include "results/results_phases.h"

namespace bem2d {

void write_boundary_solution(const BemProblem& p, RecordOutput& report, RecordOutput& plot_file) {
    write_free_format(report, {});
    write_free_format(report, {std::string_view(" Boundary Solution:")});
    // The unknown of each element as the solver left it: a flux where the potential
    // is prescribed, a potential where the flux is.
    for (std::int32_t i = 0; i < p.n_elements; ++i) {
        write_free_format(report, {i + 1, p.solution[i]});
        write_free_format(plot_file, {i + 1, p.solution[i]});
    }
}

}  // namespace bem2d
