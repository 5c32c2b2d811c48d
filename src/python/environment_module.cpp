// bem2d._environment: the launcher's choice of the thread environment, for the package to set
// before the solver's extension loads libgomp and OpenBLAS (which read it once, as they load).
// Built without OpenMP, so that importing it loads neither.
#include <dlfcn.h>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "driver/thread_environment.h"

namespace py = pybind11;

namespace {
// What loading the solver's extension and its libraries maps (measured: 36 MiB), with room:
// the launcher's figure for its run library, which links the same libraries.
constexpr std::uint64_t kSolverExtensionBytes = 48 * bem2d::kMiB;

// Whether libgomp is in the process already (loaded by NumPy's OpenBLAS, say): it then keeps
// the environment it read when it loaded.
bool parallel_run_time_loaded() {
    void* loaded = ::dlopen("libgomp.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (loaded) ::dlclose(loaded);
    return loaded != nullptr;
}
}  // namespace

PYBIND11_MODULE(_environment, m) {
    m.def("choose_thread_environment", [] {
        const bem2d::ThreadEnvironment chosen =
            bem2d::choose_thread_environment(bem2d::thread_environment_inputs(kSolverExtensionBytes));
        py::dict answer;
        answer["settings"] = chosen.settings;
        answer["warnings"] = chosen.warnings;
        answer["error"] = chosen.error;
        answer["already_loaded"] = parallel_run_time_loaded();
        return answer;
    });
}
