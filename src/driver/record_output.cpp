// Output files and the console, with the replace rule of the run's output files.
#include "driver/record_output.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "driver/run_failure.h"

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
    register_open_output(this);
}

RecordOutput::RecordOutput(RecordOutput&& other) noexcept
    : fd_(other.fd_),
      name_(std::move(other.name_)),
      is_console_(other.is_console_),
      replaced_(other.replaced_),
      buffer_(std::move(other.buffer_)) {
    other.fd_ = -1;
    unregister_open_output(&other);
    register_open_output(this);
}

RecordOutput::~RecordOutput() {
    unregister_open_output(this);
    if (fd_ < 0) return;
    flush();
    if (!is_console_ && ::close(fd_) != 0) stop_run(failure_text("cannot close", name_, errno));
}

RecordOutput RecordOutput::open_file(const std::string& name) {
    // No O_TRUNC: an earlier run's contents stay until this run writes its first record.
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) stop_run(failure_text("cannot open", name, errno));
    return RecordOutput(fd, name, false);
}

RecordOutput RecordOutput::console() { return RecordOutput(STDOUT_FILENO, "standard output", true); }

void RecordOutput::write_record(std::string_view characters) {
    buffer_.insert(buffer_.end(), characters.begin(), characters.end());
    buffer_.push_back('\r');
    buffer_.push_back('\n');
    if (is_console_ || buffer_.size() >= kFileBufferSize) flush();
}

void RecordOutput::flush() {
    if (!try_flush()) stop_run(failure_text("cannot write to", name_, errno));
}

bool RecordOutput::try_flush() noexcept {
    if (fd_ < 0 || buffer_.empty()) return true;
    if (!is_console_ && !replaced_) {
        // The first record of the run replaces the whole earlier contents.
        if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) return false;
        replaced_ = true;
    }
    const char* bytes = buffer_.data();
    std::size_t left = buffer_.size();
    while (left > 0) {
        ssize_t written = ::write(fd_, bytes, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (written == 0) errno = EIO;
            // Keep what did not go out, so that nothing is reported as written twice.
            buffer_.erase(buffer_.begin(), buffer_.begin() + (bytes - buffer_.data()));
            return false;
        }
        bytes += written;
        left -= static_cast<std::size_t>(written);
    }
    buffer_.clear();
    return true;
}

}  // namespace bem2d
