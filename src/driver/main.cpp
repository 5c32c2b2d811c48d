// bem2d and bem2d-mpi: read "input.dat" from the working directory and write the solution beside
// it (bem2d-mpi on every process of an MPI job, process 0 reading and writing).
//
// A launcher: libgomp and OpenBLAS read their thread settings from the environment once, as they
// load, so this program sets them first (thread_environment.h) and then loads the run library,
// which links both. The command line is read here too, so that --help, --version and a bad
// option are answered without the library.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/run_options.h"
#include "driver/thread_environment.h"

#ifndef BEM2D_MPI_LAUNCHER
#define BEM2D_MPI_LAUNCHER 0
#endif

namespace {
// What loading the run library and its libraries maps (measured: 38 MiB), with room.
constexpr std::uint64_t kRunLibraryBytes = 48 * bem2d::kMiB;

#if BEM2D_MPI_LAUNCHER
constexpr bem2d::Program kProgram = bem2d::Program::bem2d_mpi;
constexpr char kRunLibrary[] = "libbem2d_mpi_run.so";
constexpr char kEntry[] = "bem2d_mpi_main";
#else
constexpr bem2d::Program kProgram = bem2d::Program::bem2d;
constexpr char kRunLibrary[] = "libbem2d_run.so";
constexpr char kEntry[] = "bem2d_main";
#endif

// Whether this process answers --help or a bad option: every process of an MPI job reads the
// same command line before MPI starts, and only process 0 (rank 0 in the launcher's
// environment, or a process started without mpirun) speaks.
bool speaks() {
    if (!BEM2D_MPI_LAUNCHER) return true;
    for (const char* rank : {"OMPI_COMM_WORLD_RANK", "PMIX_RANK"}) {
        const char* value = std::getenv(rank);
        if (value) return std::string(value) == "0";
    }
    return true;
}

[[noreturn]] void cannot_load(const std::string& what) {
    std::fprintf(stderr, "bem2d: cannot load the run library %s\n", what.c_str());
    std::_Exit(1);
}

// This executable's folder, wherever it is run from.
std::string own_folder() {
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) cannot_load(std::string(kRunLibrary) + ": cannot find this program's folder");
    const std::string exe(path, std::size_t(length));
    return exe.substr(0, exe.rfind('/') + 1);
}

// The run library beside the executable (the build tree) or in ../lib/bem2d (an installed
// prefix: bin/ and lib/bem2d/).
void* load_run_library() {
    const std::string folder = own_folder();
    std::string reasons;
    for (const std::string& candidate : {folder + kRunLibrary, folder + "../lib/bem2d/" + kRunLibrary}) {
        if (::access(candidate.c_str(), F_OK) != 0) continue;
        // RTLD_GLOBAL for the MPI library: Open MPI's components, which it loads itself, look
        // for its symbols in the global scope.
        if (void* run = ::dlopen(candidate.c_str(), RTLD_LAZY | (BEM2D_MPI_LAUNCHER ? RTLD_GLOBAL : RTLD_LOCAL)))
            return run;
        cannot_load(::dlerror());
    }
    cannot_load(std::string(kRunLibrary) + ": it is neither in " + folder + " nor in " + folder + "../lib/bem2d/");
}
}  // namespace

int main(int argc, char** argv) {
    bem2d::parse_run_options(argc, argv, kProgram, speaks());  // ends the process for --help and bad options
    bem2d::set_thread_environment(kRunLibraryBytes);
    void* run = load_run_library();
    using Entry = int (*)(int, char**);
    const auto entry = reinterpret_cast<Entry>(::dlsym(run, kEntry));
    if (!entry) cannot_load(std::string(kRunLibrary) + ": it has no entry " + kEntry);
    return entry(argc, argv);
}
