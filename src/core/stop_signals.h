// Signals that end a run: what they leave in the output files and on standard error.
#pragma once

#include <atomic>
#include <csignal>
#include <cstdint>

namespace bem2d {

// The length of an output file up to the end of the last phase whose records it holds whole,
// or −1 while the run has not yet replaced the file's earlier contents (which then stay).
// A signal that stops the run cuts each file back to this length.
struct CommittedLength {
    std::atomic<int> fd{-1};
    std::atomic<std::int64_t> length{-1};
};

// A slot for an open output file, or nullptr when every slot is taken (the file is then left
// as the signal finds it). Released when the file is closed.
CommittedLength* claim_committed_length(int fd);
void release_committed_length(CommittedLength* slot);

// Whether a stopping signal is named on standard error: by the process that writes the files;
// the other processes of a distributed run end without a word.
enum class SignalReport { say_why, quietly };

// SIGPIPE and SIGXFSZ are ignored, so that a console whose reader has gone and a file past the
// size limit fail as writes (EPIPE, EFBIG) and are reported like any other. SIGINT, SIGTERM
// and SIGHUP cut every output file back to its committed length, print
// "bem2d: stopped by SIGTERM" (unless quietly) and end the process with status 128 + the
// signal's number.
void install_signal_handlers(SignalReport report = SignalReport::say_why);

// The handler does its work on the thread that installed it, the main thread, which does all
// the writing: a signal that lands on a worker (the parallel run time's and the solver's threads
// start whenever a team first grows) is passed on to the main thread, so the files are never cut
// back while a record is half written.

}  // namespace bem2d
