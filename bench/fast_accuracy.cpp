// bem2d_fast_accuracy: how far the fast solve's boundary values are from the exact solution of
// the collocation system, against what it says, on one deck at a range of tolerances.
//
//   bem2d_fast_accuracy DECK [--tolerances T1,T2,...] [--preconditioner P] [--default]
//
// The reference is the dense LU solution refined until it stops moving, each residual summed in
// long double: the exact solution of the system the dense run assembles, to the last bits of
// double; the dense run's own error (its LU solution unrefined) is printed beside. For every tolerance (default 1e-2 to 1e-13, one per decade) one line: the error
// max|x − x*| / max|x*|, its ratio to T, the stop's estimate, σ, the iterations and the status;
// --default also runs the fast solve at the run's own default tolerance.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bem/boundary_phases.h"
#include "core/deck_text.h"
#include "core/input_deck.h"
#include "fast/boundary_system.h"
#include "fast/fast_phases.h"
#include "fast/fast_solve.h"
#include "fast/fast_tolerance.h"
#include "dense_reference.h"

namespace {
using namespace bem2d;
using namespace bem2d::testing_support;

BemProblem read_problem(const std::string& path, MatrixStorage matrix) {
    DeckText deck = DeckText::open(path);
    BemProblem p;
    read_deck_header(p, deck);
    allocate_problem_arrays(p, matrix);
    read_deck_body(p, deck);
    discretise_boundary(p);
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bem2d_fast_accuracy DECK [--tolerances T1,T2,...] [--preconditioner P] [--default]\n");
        return 2;
    }
    std::vector<double> tolerances;
    for (double t = 1e-2; t > 5e-14; t /= 10) tolerances.push_back(t);
    FastSolveSettings base;
    bool with_default = false;
    for (int k = 2; k < argc; ++k) {
        if (!std::strcmp(argv[k], "--tolerances") && k + 1 < argc) {
            tolerances.clear();
            for (char* s = argv[++k]; *s;) {
                tolerances.push_back(std::strtod(s, &s));
                if (*s == ',') ++s;
            }
        } else if (!std::strcmp(argv[k], "--preconditioner") && k + 1 < argc) {
            base.preconditioner_tolerance = std::atof(argv[++k]);
        } else if (!std::strcmp(argv[k], "--condition")) {
            base.estimate_condition = true;
        } else if (!std::strcmp(argv[k], "--default")) {
            with_default = true;
        }
    }
    BemProblem dense = read_problem(argv[1], MatrixStorage::in_problem);
    const DenseReference dense_solution = refined_dense_solution(dense);
    const std::vector<double>& reference = dense_solution.refined;
    std::printf("deck=%s N=%d refinement_steps=%d dense_error=%.2e\n", argv[1], dense.n_elements, dense_solution.steps,
                relative_error(dense_solution.unrefined.data(), reference));
    if (with_default) tolerances.insert(tolerances.begin(), 0.0);
    for (const double t : tolerances) {
        BemProblem p = read_problem(argv[1], MatrixStorage::none);
        FastSolveSettings settings = base;
        settings.tolerance = t;
        const FastSolveReport r = solve_to_tolerance(p, settings);
        const double error = relative_error(p.solution.data(), reference);
        std::printf("T=%.1e%s error=%.2e error/T=%.3g estimate=%.2e reachable=%.1e sigma=%.2e probe=%.2e iterations=%d status=%d%s\n",
                    r.tolerance, t > 0 ? "" : "(default)", error, error / r.tolerance,
                    r.gmres.error_estimate, r.reachable, r.gmres.smallest_singular_value, r.products_error, r.gmres.iterations,
                    r.status, r.status == 0 && error > r.tolerance ? "  SILENT" : "");
        if (base.estimate_condition) std::printf("  condition=%.3e\n", r.condition.condition);
    }
    return 0;
}
