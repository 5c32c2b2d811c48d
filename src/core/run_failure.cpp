// Stopping a run: flush what the open outputs hold, say why, exit non-zero.
#include "core/run_failure.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "core/record_output.h"

namespace bem2d {
namespace {
std::vector<RecordOutput*>& open_outputs() {
    static std::vector<RecordOutput*> outputs;
    return outputs;
}

StopHandler stop_handler = nullptr;
std::atomic<bool> stopping{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads it");
StopRunHandler stop_run_handler = nullptr;
}  // namespace

void set_stop_run_handler(StopRunHandler handler) { stop_run_handler = handler; }

void register_open_output(RecordOutput* output) { open_outputs().push_back(output); }

void unregister_open_output(RecordOutput* output) {
    auto& outputs = open_outputs();
    outputs.erase(std::remove(outputs.begin(), outputs.end(), output), outputs.end());
}

void set_stop_handler(StopHandler handler) { stop_handler = handler; }

bool begin_stopping() noexcept { return !stopping.exchange(true); }

void stop_run(const std::string& message) {
    if (stop_handler) stop_handler(message);
    // A signal that came first is ending the process already, with its own message.
    if (!begin_stopping()) for (;;) ::pause();
    // Records written before the failure stay: pass on whatever is still buffered. An output
    // that fails here too is cut back to its last whole record.
    for (RecordOutput* output : open_outputs()) output->try_flush();
    if (stop_run_handler) stop_run_handler(message);
    std::fprintf(stderr, "bem2d: %s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(kExitFailure);
}

}  // namespace bem2d
