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

// SIGPIPE and SIGXFSZ are ignored, so that a console whose reader has gone and a file past the
// size limit fail as writes (EPIPE, EFBIG) and are reported like any other. SIGINT, SIGTERM
// and SIGHUP cut every output file back to its committed length, print
// "bem2d: stopped by SIGTERM" and end the process with status 128 + the signal's number.
void install_signal_handlers();

// Blocks the stopping signals on the calling thread while it lives. Threads started meanwhile
// (the parallel run time's workers) inherit the mask and never take those signals, so that
// the handler runs on the main thread, which is then not in the middle of a write.
class StopSignalsBlocked {
public:
    StopSignalsBlocked();
    ~StopSignalsBlocked();
    StopSignalsBlocked(const StopSignalsBlocked&) = delete;
    StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

private:
    sigset_t earlier_;
};

}  // namespace bem2d
