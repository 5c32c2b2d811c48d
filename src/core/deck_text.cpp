// Reading the deck file whole and handing it out record by record.
#include "core/deck_text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/run_failure.h"

namespace bem2d {

DeckText::DeckText(std::string contents, std::string name)
    : contents_(std::move(contents)), name_(std::move(name)) {}

DeckText DeckText::from_string(std::string contents, std::string name) {
    return DeckText(std::move(contents), std::move(name));
}

DeckText DeckText::open(const std::string& name) {
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) stop_run("cannot open " + name + ": " + std::strerror(errno));
    // Read straight into the string, grown to the file's size when that is known, so that a
    // deck of a million field points is not copied chunk by chunk through regrowing memory.
    std::string contents;
    struct stat status;
    std::size_t expected = 0;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
        expected = static_cast<std::size_t>(status.st_size);
    contents.resize(expected + 1);  // one more, to see the end of the file without a second call
    std::size_t filled = 0;
    for (;;) {
        if (filled == contents.size()) contents.resize(2 * contents.size() + (1 << 16));
        ssize_t got = ::read(fd, contents.data() + filled, contents.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) stop_run("cannot read " + name + ": " + std::strerror(errno));
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    contents.resize(filled);
    ::close(fd);
    return DeckText(std::move(contents), name);
}

std::string shown_safely(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            shown += "\\x";
            shown += kHex[byte >> 4];
            shown += kHex[byte & 0xf];
        } else if (c == '\\') {
            shown += "\\\\";
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string DeckText::context() const {
    std::string text = context_label_;
    if (context_number_ > 0) {
        text += ' ';
        text += std::to_string(context_number_);
    }
    return text;
}

bool DeckText::next_record(std::string_view& record) {
    if (position_ >= contents_.size()) return false;
    std::size_t end = contents_.find('\n', position_);
    std::size_t next = end == std::string::npos ? contents_.size() : end + 1;
    if (end == std::string::npos) end = contents_.size();
    std::size_t stop = end;
    if (stop > position_ && contents_[stop - 1] == '\r' && end < contents_.size()) --stop;
    record = std::string_view(contents_).substr(position_, stop - position_);
    position_ = next;
    ++line_number_;
    return true;
}

}  // namespace bem2d
