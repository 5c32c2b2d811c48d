// The command line: a few GNU-style options on top of the plain run.
#include "driver/run_options.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fast/fast_tolerance.h"

#ifndef BEM2D_VERSION
// Used when the build defines no version; --version then prints "bem2d unknown".
#define BEM2D_VERSION "unknown"
#endif

namespace bem2d {
namespace {
// Shared by both programs and printed after the name in a usage error. Nothing ties it to
// long_options, so a new option has to be added here, there and in the help.
constexpr char kOptionsSynopsis[] =
    "[--check] [--fast [--tolerance T] [--preconditioner-tolerance P]] [--robin] [--exterior [--net-flux Q]] "
    "[--gradient] [--help] [--version]";

constexpr char kHelpOfBem2d[] =
    "usage: bem2d [OPTION]...\n"
    "Solves the two-dimensional potential problem of the deck input.dat in the working folder by\n"
    "the boundary element method and writes output.dat, xy.plt, phi_boundary.plt and\n"
    "phi_domain.plt beside it. With no options the run is the plain dense run.\n";

constexpr char kHelpOfBem2dMpi[] =
    "usage: mpirun -n P bem2d-mpi [OPTION]...\n"
    "Solves the deck input.dat of process 0's working folder on P processes, the dense system\n"
    "spread over them in blocks and solved by ScaLAPACK (or under --fast by process 0, with the\n"
    "field points shared out), and writes bem2d's outputs beside it, as bem2d writes them.\n";

// This is a printf format, filled in by Reader::help: three %s and then one %d, in that order. A
// percent sign meant as text would have to be doubled.
constexpr char kHelpOfOptions[] =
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
    "  --robin          kind code 3 is convection, q = h*(u_inf - u): the element record\n"
    "                   reads \"number node1 node2 3 u_inf h\", h >= 0; its potential is solved\n"
    "  --exterior       the region is the unbounded outside of the loops, each drawn\n"
    "                   clockwise; the potential at infinity C is solved for and reported\n"
    "  --net-flux Q     with --exterior: the net outward flux through the boundary (normal\n"
    "                   out of the region), u ~ C - Q/(2 pi) ln|x| far away (default 0)\n"
    "  --gradient       also write grad_domain.plt: du/dx and du/dy at every field point\n"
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
    // printf writes at least two exponent digits, so 1e-5 arrives as "1e-05": "e-0" is found at 1
    // and the character at 3, the padding zero, is erased. "1e-10" has no match and stays as it
    // is.
    const std::size_t zero = s.find("e-0");
    if (zero != std::string::npos) s.erase(zero + 2, 1);
    return s;
}

// Carries who is asking and whether this process may print. Its parsers return only good values,
// because usage_error ends the process, so callers need no error path.
struct Reader {
    Program program;
    bool speaks;

    const char* name() const { return program == Program::bem2d ? "bem2d" : "bem2d-mpi"; }

    // A null value leaves out the last part of the message, for errors about a combination of
    // options and not one argument.
    [[noreturn]] void usage_error(const char* what, const char* value) const {
        if (speaks) {
            if (value)
                std::fprintf(stderr, "%s: %s: %s\n", name(), what, value);
            else
                std::fprintf(stderr, "%s: %s\n", name(), what);
            std::fprintf(stderr, "usage: %s%s %s\n", program == Program::bem2d ? "" : "mpirun -n P ", name(),
                         kOptionsSynopsis);
        }
        // Outside the test of speaks, so that silent processes end with the same status as the one
        // that prints.
        std::exit(2);
    }

    [[noreturn]] void answer(const std::string& text) const {
        if (speaks) std::fputs(text.c_str(), stdout);
        // The flush shows whether the text really went out: a full disk, for example, gives status
        // 1 and not 0.
        std::exit(std::fflush(stdout) == 0 ? 0 : 1);
    }

    double parse_tolerance(const char* option, const char* text) const;
    double parse_net_flux(const char* text) const;
    std::string help() const;
};

std::string Reader::help() const {
    // The defaults from where they are defined (fast/fast_tolerance.h).
    char options[4096];
    // The temporary strings live until the call ends, so their c_str pointers stay valid. Text
    // beyond the buffer would be cut off without notice, so the buffer must grow with the help.
    std::snprintf(options, sizeof options, kHelpOfOptions, tolerance_text(kDefaultFastTolerance).c_str(),
                  tolerance_text(kFewLoopsPreconditionerTolerance).c_str(),
                  tolerance_text(kManyLoopsPreconditionerTolerance).c_str(), int(kFewLoops));
    return std::string(program == Program::bem2d ? kHelpOfBem2d : kHelpOfBem2dMpi) + options;
}

double Reader::parse_net_flux(const char* text) const {
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    const double value = std::strtod(text, &end);
    // In turn this refuses text with no number, trailing characters as in "3x", values out of
    // range, and the "inf" and "nan" that strtod accepts. Zero and negative fluxes pass.
    if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(value))
        usage_error("--net-flux takes a finite number", text);
    return value;
}

double Reader::parse_tolerance(const char* option, const char* text) const {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    // Both ends are excluded. Refusing 0 keeps that value free to mean "not given" in RunOptions.
    if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(value) || !(value > 0.0) || !(value < 1.0)) {
        // The longest option name, --preconditioner-tolerance, makes 57 characters and a
        // terminator, which fits.
        char what[64];
        std::snprintf(what, sizeof what, "%s takes a number between 0 and 1", option);
        usage_error(what, text);
    }
    return value;
}
}  // namespace

// Options are read left to right and a repeated one takes its last value. getopt keeps its state
// in globals, so this must not run on two threads at once.
RunOptions parse_run_options(int argc, char** argv, Program program, bool speaks) {
    const Reader reader{program, speaks};
    RunOptions options;
    // The codes run from 1 to 10, clear of the ':' and '?' that getopt_long returns for errors.
    enum { kCheck = 1, kFast, kTolerance, kPreconditionerTolerance, kRobin, kExterior, kNetFlux, kGradient, kHelpOption,
           kVersion };
    static const option long_options[] = {
        {"check", no_argument, nullptr, kCheck},
        {"fast", no_argument, nullptr, kFast},
        {"tolerance", required_argument, nullptr, kTolerance},
        {"preconditioner-tolerance", required_argument, nullptr, kPreconditionerTolerance},
        {"robin", no_argument, nullptr, kRobin},
        {"exterior", no_argument, nullptr, kExterior},
        {"net-flux", required_argument, nullptr, kNetFlux},
        {"gradient", no_argument, nullptr, kGradient},
        {"help", no_argument, nullptr, kHelpOption},
        {"version", no_argument, nullptr, kVersion},
        {nullptr, 0, nullptr, 0},
    };
    // The values cannot tell whether an option was given: "--net-flux 0" equals the default, yet
    // is still refused without --exterior.
    bool tolerance_given = false, preconditioner_given = false, net_flux_given = false;
    opterr = 0;  // the messages below replace getopt's own
    optind = 1;
    for (;;) {
        // getopt_long moves optind on, so the index is kept to quote the argument as it was typed
        // in an error message.
        const int previous = optind;
        // "+" stops at the first argument that is no option instead of reordering argv; ":" makes
        // a missing value come back as ':' and not '?'. Unambiguous prefixes are accepted, so
        // "--tol 1e-6" sets the tolerance.
        const int c = getopt_long(argc, argv, "+:", long_options, nullptr);
        if (c == -1) break;
        switch (c) {
            case kCheck: options.check_only = true; break;
            case kFast: options.fast = true; break;
            case kGradient: options.gradient = true; break;
            case kTolerance:
                options.tolerance = reader.parse_tolerance("--tolerance", optarg);
                tolerance_given = true;
                break;
            case kPreconditionerTolerance:
                options.preconditioner_tolerance = reader.parse_tolerance("--preconditioner-tolerance", optarg);
                preconditioner_given = true;
                break;
            case kRobin: options.problem.robin = true; break;
            case kExterior: options.problem.exterior = true; break;
            case kNetFlux:
                options.problem.net_flux = reader.parse_net_flux(optarg);
                net_flux_given = true;
                break;
            // answer does not return, so no break is needed. It acts at once: a bad option before
            // --help is still an error, one after it is never read.
            case kHelpOption: reader.answer(reader.help());
            case kVersion: reader.answer(std::string(reader.name()) + " " + BEM2D_VERSION + "\n");
            case ':': reader.usage_error("option needs a value", argv[previous]);
            // '?' ends here: an unknown option, an ambiguous prefix, or a value given to an option
            // that takes none, as in "--fast=1".
            default: reader.usage_error("unknown option", argv[previous]);
        }
    }
    if (optind < argc) reader.usage_error("unexpected argument", argv[optind]);
    // Combinations are checked after the loop so that order does not matter: "--tolerance 1e-6
    // --fast" is accepted.
    if (tolerance_given && !options.fast) reader.usage_error("--tolerance goes with --fast", nullptr);
    if (preconditioner_given && !options.fast)
        reader.usage_error("--preconditioner-tolerance goes with --fast", nullptr);
    if (net_flux_given && !options.problem.exterior) reader.usage_error("--net-flux goes with --exterior", nullptr);
    return options;
}

}  // namespace bem2d
