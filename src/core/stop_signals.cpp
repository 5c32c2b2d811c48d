// The signal handler of a run: only atomic loads, gettid, tgkill, ftruncate, write and _exit.
#include "core/stop_signals.h"

#include <array>
#include <csignal>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/run_failure.h"

namespace bem2d {
namespace {
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<std::int64_t>::is_always_lock_free,
              "the signal handler reads the committed lengths");

// The run has four output files; tests and benchmarks open a few more in one process.
std::array<CommittedLength, 16> committed_lengths;

struct StopSignal {
    int number;
    const char* message;  // written whole by write(2), so kept as a literal
};
constexpr StopSignal kStopSignals[] = {
    {SIGINT, "bem2d: stopped by SIGINT\n"},
    {SIGTERM, "bem2d: stopped by SIGTERM\n"},
    {SIGHUP, "bem2d: stopped by SIGHUP\n"},
};

// The main thread's id, set when the handlers are installed, and whether to name the signal.
std::atomic<pid_t> main_thread{0};
std::atomic<bool> say_why{true};

void stop_on_signal(int number) {
    const pid_t self = pid_t(::syscall(SYS_gettid));
    if (self != main_thread.load()) {
        (void)::syscall(SYS_tgkill, ::getpid(), main_thread.load(), number);
        return;
    }
    // A failure being reported already ends the process itself.
    if (!begin_stopping()) return;
    for (CommittedLength& slot : committed_lengths) {
        const int fd = slot.fd.load();
        const std::int64_t length = slot.length.load();
        if (fd >= 0 && length >= 0) (void)::ftruncate(fd, length);
    }
    for (const StopSignal& s : kStopSignals) {
        if (s.number == number && say_why.load()) (void)!::write(STDERR_FILENO, s.message, std::strlen(s.message));
    }
    ::_exit(128 + number);
}
}  // namespace

CommittedLength* claim_committed_length(int fd) {
    for (CommittedLength& slot : committed_lengths) {
        int free_fd = -1;
        if (slot.fd.compare_exchange_strong(free_fd, fd)) return &slot;
    }
    return nullptr;
}

void release_committed_length(CommittedLength* slot) {
    if (!slot) return;
    slot->length.store(-1);
    slot->fd.store(-1);
}

void install_signal_handlers(SignalReport report) {
    main_thread.store(pid_t(::syscall(SYS_gettid)));
    say_why.store(report == SignalReport::say_why);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = stop_on_signal;
    sigemptyset(&action.sa_mask);
    for (const StopSignal& s : kStopSignals) sigaddset(&action.sa_mask, s.number);  // one at a time
    for (const StopSignal& s : kStopSignals) {
        // A signal ignored by whoever started the run (nohup, a background job) stays ignored.
        struct sigaction earlier {};
        if (::sigaction(s.number, nullptr, &earlier) == 0 && earlier.sa_handler == SIG_IGN) continue;
        ::sigaction(s.number, &action, nullptr);
    }
}

}  // namespace bem2d
