// The one way a run stops early: a diagnostic line on standard error and a non-zero status.
#pragma once

#include <string>

namespace bem2d {

inline constexpr int kExitFailure = 1;

// Writes what has been buffered for the open output files (so that every whole record written
// before the failure stays in its file), prints "bem2d: <message>" on standard error and
// ends the process with kExitFailure.
[[noreturn]] void stop_run(const std::string& message);

// Readers of decks inside a longer-lived process (the fuzz target) stop by a handler that
// throws instead of ending the process. The handler must not return; nullptr restores the exit.
using StopHandler = void (*)(const std::string& message);
void set_stop_handler(StopHandler handler);

// True for the first caller only: a failure and a signal that arrive together must not both
// cut the files back and print. Safe in a signal handler.
bool begin_stopping() noexcept;

// A run of several processes must stop all of them together. Once set, the handler takes over
// from stop_run after the outputs are flushed: it says why and ends the process (it must not
// return).
using StopRunHandler = void (*)(const std::string& message);
void set_stop_run_handler(StopRunHandler handler);

// Called by the output files at open and close, so that stop_run can flush them.
class RecordOutput;
void register_open_output(RecordOutput* output);
void unregister_open_output(RecordOutput* output);

}  // namespace bem2d
