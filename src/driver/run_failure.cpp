// Stopping a run: flush what the open outputs hold, say why, exit non-zero.
#include "driver/run_failure.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "driver/record_output.h"

namespace bem2d {
namespace {
std::vector<RecordOutput*>& open_outputs() {
    static std::vector<RecordOutput*> outputs;
    return outputs;
}
StopRunHandler stop_handler = nullptr;
}  // namespace

void set_stop_run_handler(StopRunHandler handler) { stop_handler = handler; }

void register_open_output(RecordOutput* output) { open_outputs().push_back(output); }

void unregister_open_output(RecordOutput* output) {
    auto& outputs = open_outputs();
    outputs.erase(std::remove(outputs.begin(), outputs.end(), output), outputs.end());
}

void stop_run(const std::string& message) {
    // Records written before the failure stay: pass on whatever is still buffered. An output
    // that fails here too is the one that stopped the run, or one that cannot be saved.
    for (RecordOutput* output : open_outputs()) output->try_flush();
    if (stop_handler) stop_handler(message);
    std::fprintf(stderr, "bem2d: %s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(kExitFailure);
}

}  // namespace bem2d
