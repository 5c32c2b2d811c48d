// Output files and the console, with the replace rule of the run's output files.
#include "core/record_output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "core/run_failure.h"
#include "core/stop_signals.h"

namespace bem2d {
namespace {
constexpr std::size_t kFileBufferSize = 1 << 16;

std::string failure_text(const std::string& what, const std::string& name, int error) {
    return what + " " + name + ": " + std::strerror(error);
}
}  // namespace

RecordOutput::RecordOutput(int fd, std::string name, bool is_console)
    : fd_(fd), name_(std::move(name)), is_console_(is_console) {
    buffer_.reserve(is_console_ ? 256 : kFileBufferSize);
    if (!is_console_) committed_ = claim_committed_length(fd_);
    register_open_output(this);
}

RecordOutput::RecordOutput(RecordOutput&& other) noexcept
    : fd_(other.fd_),
      name_(std::move(other.name_)),
      is_console_(other.is_console_),
      replaced_(other.replaced_),
      failed_(other.failed_),
      written_(other.written_),
      committed_(other.committed_),
      buffer_(std::move(other.buffer_)) {
    if (fd_ < 0) return;  // nowhere: never registered
    other.fd_ = -1;
    other.committed_ = nullptr;
    unregister_open_output(&other);
    register_open_output(this);
}

RecordOutput::~RecordOutput() {
    if (fd_ < 0) return;  // moved from (and unregistered then), or nowhere
    unregister_open_output(this);
    flush();
    release_committed_length(committed_);
    if (!is_console_ && ::close(fd_) != 0) stop_run(failure_text("cannot close", name_, errno));
}

RecordOutput RecordOutput::open_file(const std::string& name) {
    // No O_TRUNC: an earlier run's contents stay until this run writes its first record.
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) stop_run(failure_text("cannot open", name, errno));
    return RecordOutput(fd, name, false);
}

RecordOutput RecordOutput::console() { return RecordOutput(STDOUT_FILENO, "standard output", true); }

RecordOutput RecordOutput::nowhere() { return RecordOutput(); }

void RecordOutput::write_record(std::string_view characters) {
    if (fd_ < 0) return;
    buffer_.insert(buffer_.end(), characters.begin(), characters.end());
    buffer_.push_back('\r');
    buffer_.push_back('\n');
    if (is_console_ || buffer_.size() >= kFileBufferSize) flush();
}

void RecordOutput::flush() {
    if (!try_flush()) stop_run(failure_text("cannot write to", name_, errno));
}

void RecordOutput::commit() {
    flush();
    if (committed_ && replaced_) committed_->length.store(written_);
}

bool RecordOutput::try_flush() noexcept {
    if (failed_) {
        errno = EIO;
        return false;
    }
    if (fd_ < 0 || buffer_.empty()) return true;
    if (!is_console_ && !replaced_) {
        // The first record of the run replaces the whole earlier contents; from here a signal
        // leaves the file empty rather than holding the earlier run's records.
        if (committed_) committed_->length.store(0);
        if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
            failed_ = true;
            return false;
        }
        replaced_ = true;
    }
    // The buffer holds whole records only, so the file ends on a record before each write.
    std::size_t sent = 0;
    while (sent < buffer_.size()) {
        ssize_t written = ::write(fd_, buffer_.data() + sent, buffer_.size() - sent);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            const int error = written == 0 ? EIO : errno;
            failed_ = true;
            if (!is_console_) {
                // Cut the file back to the end of the last record that went out whole.
                const auto last_end = std::find(std::make_reverse_iterator(buffer_.begin() + sent),
                                                buffer_.rend(), '\n');
                const std::size_t whole = std::size_t(buffer_.rend() - last_end);
                (void)::ftruncate(fd_, written_ + std::int64_t(whole));
            }
            errno = error;
            return false;
        }
        sent += std::size_t(written);
    }
    written_ += std::int64_t(sent);
    buffer_.clear();
    return true;
}

}  // namespace bem2d
