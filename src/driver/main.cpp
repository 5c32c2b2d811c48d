// bem2d: reads "input.dat" from the working directory and writes the solution beside it.
//
// A launcher: libgomp and OpenBLAS read their thread settings from the environment once, as they
// load, so this program sets them first (thread_environment.h) and then loads the run library,
// which links both, from its own folder.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "driver/thread_environment.h"

namespace {
// What loading the run library and its libraries maps (measured: 38 MiB), with room.
constexpr std::uint64_t kRunLibraryBytes = 48 * bem2d::kMiB;
constexpr char kRunLibrary[] = "libbem2d_run.so";

[[noreturn]] void cannot_load(const std::string& what) {
    std::fprintf(stderr, "bem2d: cannot load the run library %s\n", what.c_str());
    std::_Exit(1);
}

// The run library beside this executable, wherever the executable is run from.
std::string run_library_path() {
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) cannot_load(std::string(kRunLibrary) + ": cannot find this program's folder");
    std::string folder(path, std::size_t(length));
    return folder.substr(0, folder.rfind('/') + 1) + kRunLibrary;
}
}  // namespace

int main(int argc, char** argv) {
    bem2d::set_thread_environment(kRunLibraryBytes);
    const std::string library = run_library_path();
    void* run = ::dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!run) cannot_load(::dlerror());
    using Entry = int (*)(int, char**);
    const auto entry = reinterpret_cast<Entry>(::dlsym(run, "bem2d_main"));
    if (!entry) cannot_load(library + ": it has no entry bem2d_main");
    return entry(argc, argv);
}
