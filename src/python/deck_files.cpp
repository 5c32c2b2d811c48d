// Reading and writing decks for the Python module.
#include "python/deck_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "core/deck_text.h"
#include "core/input_deck.h"
#include "core/run_failure.h"

namespace bem2d {
namespace {
// Appends the value as a field of its record: a blank, then the shortest text that reads back
// to the same double (std::to_chars), or the integer.
template <class T>
void append_field(std::string& text, T value) {
    // The longest shortest form of a double has 24 characters, as in -2.2250738585072014e-308, so
    // 32 hold any value written here.
    char field[32];
    const auto [end, error] = std::to_chars(field, field + sizeof field, value);
    text += ' ';
    text.append(field, end);
}

// No blank in front: the number opens its record, and append_field puts the blank before each
// later field.
void append_record_number(std::string& text, std::size_t number) { text += std::to_string(number); }

// Opening empties an existing file, so a failure after that leaves a partial deck behind.
void write_whole(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) stop_run("cannot write to " + path + ": " + std::strerror(errno));
    std::size_t sent = 0;
    // A write may take fewer bytes than asked for, so each pass goes on from what has been sent. A
    // call interrupted by a signal before writing anything is repeated.
    while (sent < text.size()) {
        const ssize_t written = ::write(fd, text.data() + sent, text.size() - sent);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // The reason is kept before close, which may change errno. A write of zero bytes sets
            // no errno, so EIO stands for it.
            const int error = written == 0 ? EIO : errno;
            ::close(fd);
            stop_run("cannot write to " + path + ": " + std::strerror(error));
        }
        sent += std::size_t(written);
    }
    // Some file systems report a failed write only at close, so its result counts too.
    if (::close(fd) != 0) stop_run("cannot write to " + path + ": " + std::strerror(errno));
}
}  // namespace

void read_deck_file(const std::string& path, BemProblem& problem) {
    DeckText deck = DeckText::open(path);
    // Kind 3 is the convection condition in a problem of the module: read as bem2d --robin reads it.
    problem.options.robin = true;
    // The order matters: the header gives the counts that the arrays are created for, and the body
    // fills those arrays.
    read_deck_header(problem, deck);
    allocate_problem_arrays(problem, MatrixStorage::none);
    read_deck_body(problem, deck);
}

void write_deck_file(const std::string& path, const std::string& title, const ProblemInput& input) {
    // A negative count gives an empty table, while the counts record below still shows the number
    // as it was given.
    const std::size_t n = input.n_elements > 0 ? std::size_t(input.n_elements) : 0;
    const std::size_t m = input.n_field_points > 0 ? std::size_t(input.n_field_points) : 0;
    std::string text = title + "\n";
    text += std::to_string(input.n_elements) + " " + std::to_string(input.n_field_points) + "\nnodes\n";
    for (std::size_t i = 0; i < n; ++i) {
        append_record_number(text, i + 1);
        // Records count from 1 and the array from 0: node 10 is i = 9, its coordinates at 18 and
        // 19.
        append_field(text, input.node_xy[2 * i]);
        append_field(text, input.node_xy[2 * i + 1]);
        text += '\n';
    }
    text += "elements\n";
    for (std::size_t j = 0; j < n; ++j) {
        append_record_number(text, j + 1);
        append_field(text, input.element_nodes[2 * j]);
        append_field(text, input.element_nodes[2 * j + 1]);
        // The kind is held as a double, but its shortest form has no decimal point: 3.0 is written
        // as 3. With a step of 2, element j = 4 takes its kind from kinds[8].
        append_field(text, input.kinds[std::ptrdiff_t(j) * input.kinds_step]);
        append_field(text, input.values[std::ptrdiff_t(j) * input.values_step]);
        // Only a convection record gets this extra last field; the other kinds end at their value
        // even when transfer is given.
        if (input.transfer && input.kinds[std::ptrdiff_t(j) * input.kinds_step] == kConvection)
            append_field(text, input.transfer[std::ptrdiff_t(j) * input.transfer_step]);
        text += '\n';
    }
    if (m > 0) text += "field points\n";
    for (std::size_t k = 0; k < m; ++k) {
        append_record_number(text, k + 1);
        append_field(text, input.field_xy[2 * k]);
        append_field(text, input.field_xy[2 * k + 1]);
        text += '\n';
    }
    // The file is opened only once the whole text is built, so running out of memory before this
    // leaves an existing deck untouched.
    write_whole(path, text);
}

}  // namespace bem2d
