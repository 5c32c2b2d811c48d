// The deck, record by record: title, counts, heading, nodes, separator, elements,
// and when there are field points a separator and the field points.
#include "core/input_deck.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/free_format.h"
#include "core/run_failure.h"
#include "core/warnings.h"

namespace bem2d {
namespace {
[[noreturn]] void stop_at(const DeckText& deck, const std::string& what) {
    stop_run(deck.name() + ", line " + std::to_string(deck.line_number()) + ": " + what);
}

void check_node_number(const DeckText& deck, std::size_t element, std::int32_t node, std::int32_t n) {
    if (node >= 1 && node <= n) return;
    stop_at(deck, "element " + std::to_string(element) + " refers to node " + std::to_string(node) +
                      ", but the deck has " + std::to_string(n) + (n == 1 ? " node" : " nodes"));
}

// The transfer coefficient of a convection record: the value after u∞ on the same line.
double transfer_coefficient(const DeckText& deck, FreeStatement& record, std::size_t element) {
    double h = 0.0;
    if (record.take_from_record({&h}) != 1)
        stop_at(deck, "element " + std::to_string(element) +
                          " has kind code 3, a convection condition, but no transfer coefficient after its ambient "
                          "potential: the record reads \"number node1 node2 3 u_inf h\"");
    if (!(h >= 0.0) || !std::isfinite(h))
        stop_at(deck, "element " + std::to_string(element) + ": the transfer coefficient " + short_number(h) +
                          (h < 0.0 ? " is negative; it must be 0 or more" : " is not a finite number"));
    return h;
}

// Element record i (0-based) into its nodes, its condition and, under robin, its transfer
// coefficient.
void read_element_record(DeckText& deck, std::size_t i, std::int32_t n, bool robin, std::int32_t nodes[2],
                         double bc[2], double* transfer) {
    std::int32_t record_number = 0;  // read because the record holds it, then thrown away
    deck.set_context("element record", i + 1);
    FreeStatement record(deck, {&record_number, &nodes[0], &nodes[1], &bc[0], &bc[1]});
    check_node_number(deck, i + 1, nodes[0], n);
    check_node_number(deck, i + 1, nodes[1], n);
    if (robin) *transfer = bc[0] == kConvection ? transfer_coefficient(deck, record, i + 1) : 0.0;
}

// A million field points are read in parallel where their records have the plain form: the
// records are split at their line feeds, each is read alone, and the field points up to the
// first record of another form are taken. Returns how many; the caller reads the rest one by
// one, so that every other form and every fault is read and reported exactly as ever.
std::size_t read_plain_field_points(BemProblem& p, DeckText& deck) {
    constexpr std::size_t kParallelRecords = std::size_t{1} << 14;
    const std::size_t m = field_point_count(p);
    if (m < kParallelRecords) return 0;
    const std::string_view text = deck.rest();
    std::vector<std::size_t> starts;  // of each record, and the end of the last
    starts.reserve(m + 1);
    std::size_t position = 0;
    while (starts.size() < m && position < text.size()) {
        starts.push_back(position);
        const std::size_t end = text.find('\n', position);
        position = end == std::string_view::npos ? text.size() : end + 1;
    }
    const std::size_t records = starts.size();
    starts.push_back(position);
    std::vector<unsigned char> plain(records, 0);
    const std::int64_t count = std::int64_t(records);
#pragma omp parallel for schedule(static)
    for (std::int64_t k = 0; k < count; ++k) {
        std::string_view record = text.substr(starts[std::size_t(k)], starts[std::size_t(k) + 1] - starts[std::size_t(k)]);
        if (!record.empty() && record.back() == '\n') record.remove_suffix(1);
        std::int32_t number = 0;
        double x = 0.0, y = 0.0;
        if (read_plain_triple(record, number, x, y)) {
            p.field_xy[2 * std::size_t(k)] = x;
            p.field_xy[2 * std::size_t(k) + 1] = y;
            plain[std::size_t(k)] = 1;
        }
    }
    const std::size_t taken = std::size_t(std::find(plain.begin(), plain.end(), 0) - plain.begin());
    deck.skip(starts[taken], taken);
    return taken;
}
}  // namespace

void read_deck_header(BemProblem& p, DeckText& deck) {
    std::string_view line;
    if (!deck.next_record(line)) stop_run(deck.name() + ": the deck is empty; its first record is the title");
    p.title.fill(' ');
    line.copy(p.title.data(), p.title.size());
    deck.set_context("the record of the element and field-point counts");
    read_free_format(deck, {&p.n_elements, &p.n_field_points});
}

void read_deck_body(BemProblem& p, DeckText& deck) {
    const std::int32_t n = p.n_elements;
    // Indices of pair entries run to 2N and 2M, past the 32-bit range for counts above 2^30.
    const std::size_t n_entries = element_count(p), m_entries = field_point_count(p);
    std::int32_t record_number = 0;  // read because the record holds it, then thrown away
    // A value that a record leaves empty keeps what its entry held before the read: zero, set
    // here, rather than whatever the fresh memory happened to hold.

    deck.set_context("the heading record before the nodes");
    read_free_format(deck, {});
    for (std::size_t i = 0; i < n_entries; ++i) {
        deck.set_context("node record", i + 1);
        p.node_xy[2 * i] = p.node_xy[2 * i + 1] = 0.0;
        read_free_format(deck, {&record_number, &p.node_xy[2 * i], &p.node_xy[2 * i + 1]});
    }

    deck.set_context("the separator record before the elements");
    read_free_format(deck, {});
    for (std::size_t i = 0; i < n_entries; ++i) {
        p.element_nodes[2 * i] = p.element_nodes[2 * i + 1] = 0;
        p.bc[2 * i] = p.bc[2 * i + 1] = 0.0;
        read_element_record(deck, i, n, p.options.robin, &p.element_nodes[2 * i], &p.bc[2 * i],
                            p.options.robin ? &p.transfer[i] : nullptr);
    }

    if (m_entries >= 1) {
        deck.set_context("the separator record before the field points");
        read_free_format(deck, {});
        for (std::size_t k = read_plain_field_points(p, deck); k < m_entries; ++k) {
            deck.set_context("field-point record", k + 1);
            p.field_xy[2 * k] = p.field_xy[2 * k + 1] = 0.0;
            read_free_format(deck, {&record_number, &p.field_xy[2 * k], &p.field_xy[2 * k + 1]});
        }
    }
    deck.set_context("");
}

void read_element_table_ahead(DeckText& deck, const ProblemOptions& options) {
    BemProblem counts;
    read_deck_header(counts, deck);
    const std::size_t n = element_count(counts);
    std::int32_t record_number = 0;
    double x = 0.0, y = 0.0;
    deck.set_context("the heading record before the nodes");
    read_free_format(deck, {});
    for (std::size_t i = 0; i < n; ++i) {
        deck.set_context("node record", i + 1);
        read_free_format(deck, {&record_number, &x, &y});
    }
    deck.set_context("the separator record before the elements");
    read_free_format(deck, {});
    std::int32_t nodes[2];
    double bc[2], transfer = 0.0;
    for (std::size_t i = 0; i < n; ++i) read_element_record(deck, i, counts.n_elements, options.robin, nodes, bc, &transfer);
    deck.rewind();
}

}  // namespace bem2d
