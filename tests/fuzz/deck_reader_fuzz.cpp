// libFuzzer target of the deck reader: any bytes as "input.dat", read as a run reads them.
// A refused deck must stop with a one-line message that shows the deck's text safely; an
// accepted one must hold only node numbers in 1..N. A deck whose title begins with R is read
// as under --robin: its convection records must then carry a finite h >= 0.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/bem_problem.h"
#include "core/deck_text.h"
#include "core/input_deck.h"
#include "core/run_failure.h"

namespace {
// Counts above this are only the same loops longer; the arrays the reader fills stay small.
constexpr std::int32_t kLargestCount = 1 << 16;

struct DeckRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void throw_refusal(const std::string& message) { throw DeckRefused(message); }

void check_message(const std::string& message) {
    if (message.rfind("input.dat", 0) != 0) __builtin_trap();  // names the file
    for (const char c : message) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) __builtin_trap();  // one whole line, nothing for a terminal
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace bem2d;
    set_stop_handler(throw_refusal);
    DeckText deck = DeckText::from_string(std::string(reinterpret_cast<const char*>(data), size));
    BemProblem p;
    p.options.robin = size > 0 && data[0] == 'R';
    try {
        read_deck_header(p, deck);
        if (p.n_elements > kLargestCount || p.n_field_points > kLargestCount) return 0;
        // The arrays the reader fills; the matrix and the results are not its business.
        const std::size_t n = element_count(p), m = field_point_count(p);
        if (!p.node_xy.allocate(2 * n) || !p.element_nodes.allocate(2 * n) || !p.bc.allocate(2 * n) ||
            !p.field_xy.allocate(2 * m) || !p.transfer.allocate(p.options.robin ? n : 0))
            __builtin_trap();
        read_deck_body(p, deck);
    } catch (const DeckRefused& refused) {
        check_message(refused.what());
        return 0;
    }
    for (std::size_t k = 0; k < 2 * element_count(p); ++k) {
        if (p.element_nodes[k] < 1 || p.element_nodes[k] > p.n_elements) __builtin_trap();
    }
    for (std::size_t k = 0; k < p.transfer.size(); ++k) {
        const double h = p.transfer[k];
        if (!(h >= 0.0 && h <= 1.7976931348623157e308) || (p.bc[2 * k] != kConvection && h != 0.0)) __builtin_trap();
    }
    return 0;
}
