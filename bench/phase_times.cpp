// bem2d_phase_times: runs the phases of a bem2d run on a deck, in the run's order and with the
// run's own phase functions, and reports how long each took.
//
//   bem2d_phase_times [--repeat R] [--json FILE] [--solution FILE] [DECK]
//
// DECK defaults to input.dat. The outputs go to the working directory under names that begin
// with "phase_times_", so that bem2d's own files beside the deck stay as bem2d wrote them.
// Each phase's time is the median over R runs (default 3), each run on a fresh problem record.
// --solution writes the boundary unknowns and the interior potentials of the last run in
// shortest round-trip form, for comparisons that need more digits than the plot files carry.
#include <omp.h>
#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bem/assembly_dispatch.h"
#include "bem/boundary_phases.h"
#include "core/bem_problem.h"
#include "core/deck_text.h"
#include "core/floating_point_mode.h"
#include "core/input_deck.h"
#include "core/record_output.h"
#include "results/results_phases.h"

extern "C" {
// OpenBLAS's own queries: which kernels it chose for this processor, and its build.
char* openblas_get_corename(void);
char* openblas_get_config(void);
}

namespace {

using Clock = std::chrono::steady_clock;

enum Phase {
    kReadDeck,
    kGeometry,
    kCollocationFile,
    kRhs,
    kMatrix,
    kSolve,
    kBoundaryReport,
    kField,
    kFieldFile,
    kCloseFiles,
    kPhaseCount
};

const char* const kPhaseNames[kPhaseCount] = {
    "read deck + create arrays", "discretise_boundary",       "write_collocation_points",
    "assemble_rhs",              "assemble_matrix",           "solve_boundary_system (dgesv)",
    "write_boundary_solution",   "evaluate_field_potentials", "write_field_potentials",
    "free the record, close the files"};

const char* const kPhaseKeys[kPhaseCount] = {"read_deck", "discretise_boundary", "write_collocation_points",
                                             "assemble_rhs", "assemble_matrix", "solve",
                                             "write_boundary_solution", "evaluate_field_potentials",
                                             "write_field_potentials", "close_files"};

struct RunTimes {
    double seconds[kPhaseCount] = {};
    double total = 0;
    std::int32_t n = 0, m = 0;
};

std::string shortest(double v) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

void write_solution(const bem2d::BemProblem& p, const std::string& name) {
    std::ofstream out(name);
    out << "# boundary unknowns, one per element\n" << p.n_elements << "\n";
    for (std::int32_t i = 0; i < p.n_elements; ++i) out << shortest(p.solution[i]) << "\n";
    out << "# interior potentials, one per field point\n" << p.n_field_points << "\n";
    for (std::int32_t k = 0; k < p.n_field_points; ++k) out << shortest(p.field_phi[k]) << "\n";
    if (!out) {
        std::fprintf(stderr, "bem2d_phase_times: cannot write %s\n", name.c_str());
        std::exit(1);
    }
}

// One run of the phases, as the driver orders them, each timed on its own.
RunTimes run_once(const std::string& deck_name, const std::string& solution_name) {
    RunTimes t;
    const Clock::time_point start = Clock::now();
    Clock::time_point mark = start;
    auto lap = [&](Phase phase) {
        const Clock::time_point now = Clock::now();
        t.seconds[phase] = std::chrono::duration<double>(now - mark).count();
        mark = now;
    };
    {
        bem2d::RecordOutput report = bem2d::RecordOutput::open_file("phase_times_output.dat");
        bem2d::RecordOutput phi_boundary = bem2d::RecordOutput::open_file("phase_times_phi_boundary.plt");
        bem2d::RecordOutput xy = bem2d::RecordOutput::open_file("phase_times_xy.plt");
        bem2d::RecordOutput phi_domain = bem2d::RecordOutput::open_file("phase_times_phi_domain.plt");
        bem2d::RecordOutput console = bem2d::RecordOutput::open_file("phase_times_console.txt");
        mark = Clock::now();

        bem2d::BemProblem problem;
        bem2d::DeckText deck = bem2d::DeckText::open(deck_name);
        bem2d::read_deck_header(problem, deck);
        bem2d::allocate_problem_arrays(problem);
        bem2d::read_deck_body(problem, deck);
        lap(kReadDeck);
        bem2d::discretise_boundary(problem);
        lap(kGeometry);
        bem2d::write_collocation_points(problem, xy);
        lap(kCollocationFile);
        bem2d::assemble_rhs(problem);
        lap(kRhs);
        bem2d::assemble_matrix(problem);
        lap(kMatrix);
        bem2d::solve_boundary_system(problem, report, console);
        lap(kSolve);
        bem2d::write_boundary_solution(problem, report, phi_boundary);
        lap(kBoundaryReport);
        bem2d::evaluate_field_potentials(problem);
        lap(kField);
        bem2d::write_field_potentials(problem, phi_domain);
        lap(kFieldFile);
        t.n = problem.n_elements;
        t.m = problem.n_field_points;
        if (!solution_name.empty()) write_solution(problem, solution_name);
        mark = Clock::now();  // the solution file is not part of a run
    }
    lap(kCloseFiles);  // the record is freed and the outputs flush and close as they go out of scope
    for (double s : t.seconds) t.total += s;
    return t;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t k = v.size() / 2;
    return v.size() % 2 ? v[k] : 0.5 * (v[k - 1] + v[k]);
}

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: bem2d_phase_times [--repeat R] [--json FILE] [--solution FILE] [DECK]\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    std::string deck_name = "input.dat", json_name, solution_name;
    int repeat = 3;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (arg == "--repeat" && k + 1 < argc) {
            repeat = std::atoi(argv[++k]);
            if (repeat < 1) usage();
        } else if (arg == "--json" && k + 1 < argc) {
            json_name = argv[++k];
        } else if (arg == "--solution" && k + 1 < argc) {
            solution_name = argv[++k];
        } else if (!arg.empty() && arg[0] != '-') {
            deck_name = arg;
        } else {
            usage();
        }
    }

    // As the driver does: the floating-point mode, then the worker threads, started in it.
    bem2d::set_flush_to_zero_mode();
#pragma omp parallel
    bem2d::set_flush_to_zero_mode();
    const int threads = omp_get_max_threads();

    std::vector<RunTimes> runs;
    for (int r = 0; r < repeat; ++r) runs.push_back(run_once(deck_name, r + 1 == repeat ? solution_name : ""));

    double phase[kPhaseCount];
    for (int ph = 0; ph < kPhaseCount; ++ph) {
        std::vector<double> v;
        for (const RunTimes& t : runs) v.push_back(t.seconds[ph]);
        phase[ph] = median(v);
    }
    std::vector<double> totals;
    for (const RunTimes& t : runs) totals.push_back(t.total);
    const double total = median(totals);

    rusage usage_self{};
    getrusage(RUSAGE_SELF, &usage_self);
    const double peak_mib = double(usage_self.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB

    const double n = runs[0].n, m = runs[0].m;
    const double solve = phase[kSolve];
    const double gflops = 2.0 / 3.0 * n * n * n / solve / 1e9;
    const double rhs_rate = n * n / phase[kRhs], matrix_rate = n * n / phase[kMatrix],
                 field_rate = n * m / phase[kField];
    const double matrix_mib = 8.0 * n * n / (1024.0 * 1024.0);
    const char* corename = openblas_get_corename();

    std::printf("deck %s: N = %.0f, M = %.0f; %d threads, %d-lane kernels; OpenBLAS core %s\n",
                deck_name.c_str(), n, m, threads, bem2d::assembly_kernels().lane_width, corename);
    std::printf("median of %d runs\n\n", repeat);
    std::printf("| phase | seconds | share | rate |\n|---|---:|---:|---:|\n");
    for (int ph = 0; ph < kPhaseCount; ++ph) {
        std::printf("| %s | %.4f | %.1f%% |", kPhaseNames[ph], phase[ph], 100.0 * phase[ph] / total);
        if (ph == kRhs) std::printf(" %.3g pairs/s |\n", rhs_rate);
        else if (ph == kMatrix) std::printf(" %.3g pairs/s |\n", matrix_rate);
        else if (ph == kField) std::printf(" %.3g pairs/s |\n", field_rate);
        else if (ph == kSolve) std::printf(" %.1f GFLOPS |\n", gflops);
        else std::printf(" |\n");
    }
    std::printf("| total | %.4f | 100%% | |\n\n", total);
    std::printf("total / dgesv alone: %.3f\n", total / solve);
    std::printf("peak RSS: %.1f MiB (matrix 8*N^2 = %.1f MiB; 8*N^2 + 64 MiB = %.1f MiB)\n", peak_mib,
                matrix_mib, matrix_mib + 64.0);

    if (!json_name.empty()) {
        std::ofstream out(json_name);
        out << "{\n  \"deck\": \"" << deck_name << "\",\n  \"n\": " << n << ",\n  \"m\": " << m
            << ",\n  \"threads\": " << threads << ",\n  \"lane_width\": " << bem2d::assembly_kernels().lane_width
            << ",\n  \"openblas_core\": \"" << corename << "\",\n  \"openblas_config\": \""
            << openblas_get_config() << "\",\n  \"repeat\": " << repeat << ",\n  \"phases\": {\n";
        for (int ph = 0; ph < kPhaseCount; ++ph)
            out << "    \"" << kPhaseKeys[ph] << "\": " << shortest(phase[ph]) << (ph + 1 < kPhaseCount ? ",\n" : "\n");
        out << "  },\n  \"total\": " << shortest(total) << ",\n  \"solve_gflops\": " << shortest(gflops)
            << ",\n  \"pairs_per_s\": {\"assemble_rhs\": " << shortest(rhs_rate)
            << ", \"assemble_matrix\": " << shortest(matrix_rate)
            << ", \"evaluate_field_potentials\": " << shortest(field_rate) << "},\n  \"peak_rss_mib\": "
            << shortest(peak_mib) << "\n}\n";
        if (!out) {
            std::fprintf(stderr, "bem2d_phase_times: cannot write %s\n", json_name.c_str());
            return 1;
        }
    }
    return 0;
}
