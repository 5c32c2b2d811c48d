// The command line: a few GNU-style options on top of the plain run.
#include "driver/run_options.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fast/fast_solve.h"
#include "fast/fast_tolerance.h"

#ifndef BEM2D_VERSION
#define BEM2D_VERSION "unknown"
#endif

namespace bem2d {
namespace {
constexpr char kUsage[] =
    "usage: bem2d [--check] [--fast [--tolerance T] [--preconditioner-tolerance P]] [--help] [--version]";

constexpr char kHelp[] =
    "usage: bem2d [OPTION]...\n"
    "Solves the two-dimensional potential problem of the deck input.dat in the working folder by\n"
    "the boundary element method and writes output.dat, xy.plt, phi_boundary.plt and\n"
    "phi_domain.plt beside it. With no options the run is the plain dense run.\n"
    "\n"
    "Options:\n"
    "  --check          read the deck and check the boundary and the field points only;\n"
    "                   write no file; exit 0 when nothing is wrong, 1 when anything is\n"
    "  --fast           solve the boundary system by GMRES with a compressed inverse and\n"
    "                   the interior by the fast multipole method: no dense matrix\n"
    "  --tolerance T    relative accuracy of --fast (default %s, or for the boundary values\n"
    "                   what the mesh can reach where that is more): of the largest\n"
    "                   boundary value, and of the interior sums\n"
    "  --preconditioner-tolerance P\n"
    "                   of the compressed inverse that --fast iterates with (default %s,\n"
    "                   %s for boundaries of more than %d loops):\n"
    "                   looser takes less memory and more iterations (many-holed plates)\n"
    "  --help           show this help and exit\n"
    "  --version        show the version and exit\n"
    "\n"
    "Exit status: 0 after a complete run, 1 when the run stopped (a message on standard error\n"
    "says why), 2 for a bad command line.\n";

// A tolerance as the help writes it: 1e-10, 1e-5.
std::string tolerance_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0e", value);
    std::string s = text;
    const std::size_t zero = s.find("e-0");
    if (zero != std::string::npos) s.erase(zero + 2, 1);
    return s;
}

[[noreturn]] void usage_error(const char* what, const char* value) {
    if (value)
        std::fprintf(stderr, "bem2d: %s: %s\n", what, value);
    else
        std::fprintf(stderr, "bem2d: %s\n", what);
    std::fprintf(stderr, "%s\n", kUsage);
    std::exit(2);
}

double parse_tolerance(const char* option, const char* text) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(value) || !(value > 0.0) || !(value < 1.0)) {
        char what[64];
        std::snprintf(what, sizeof what, "%s takes a number between 0 and 1", option);
        usage_error(what, text);
    }
    return value;
}
}  // namespace

RunOptions parse_run_options(int argc, char** argv) {
    RunOptions options;
    enum { kCheck = 1, kFast, kTolerance, kPreconditionerTolerance, kHelpOption, kVersion };
    static const option long_options[] = {
        {"check", no_argument, nullptr, kCheck},
        {"fast", no_argument, nullptr, kFast},
        {"tolerance", required_argument, nullptr, kTolerance},
        {"preconditioner-tolerance", required_argument, nullptr, kPreconditionerTolerance},
        {"help", no_argument, nullptr, kHelpOption},
        {"version", no_argument, nullptr, kVersion},
        {nullptr, 0, nullptr, 0},
    };
    bool tolerance_given = false, preconditioner_given = false;
    opterr = 0;  // the messages below replace getopt's own
    optind = 1;
    for (;;) {
        const int previous = optind;
        const int c = getopt_long(argc, argv, "+:", long_options, nullptr);
        if (c == -1) break;
        switch (c) {
            case kCheck: options.check_only = true; break;
            case kFast: options.fast = true; break;
            case kTolerance:
                options.tolerance = parse_tolerance("--tolerance", optarg);
                tolerance_given = true;
                break;
            case kPreconditionerTolerance:
                options.preconditioner_tolerance = parse_tolerance("--preconditioner-tolerance", optarg);
                preconditioner_given = true;
                break;
            case kHelpOption:
                std::printf(kHelp, tolerance_text(kDefaultFastTolerance).c_str(),
                            tolerance_text(kFewLoopsPreconditionerTolerance).c_str(),
                            tolerance_text(kManyLoopsPreconditionerTolerance).c_str(), int(kFewLoops));
                std::exit(std::fflush(stdout) == 0 ? 0 : 1);
            case kVersion:
                std::printf("bem2d %s\n", BEM2D_VERSION);
                std::exit(std::fflush(stdout) == 0 ? 0 : 1);
            case ':': usage_error("option needs a value", argv[previous]);
            default: usage_error("unknown option", argv[previous]);
        }
    }
    if (optind < argc) usage_error("unexpected argument", argv[optind]);
    if (tolerance_given && !options.fast) usage_error("--tolerance goes with --fast", nullptr);
    if (preconditioner_given && !options.fast) usage_error("--preconditioner-tolerance goes with --fast", nullptr);
    return options;
}

}  // namespace bem2d
