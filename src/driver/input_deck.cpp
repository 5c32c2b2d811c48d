// The deck, record by record: title, counts, heading, nodes, separator, elements,
// and when there are field points a separator and the field points.
#include "driver/input_deck.h"

#include <string>

#include "driver/free_format.h"
#include "driver/run_failure.h"

namespace bem2d {
namespace {
void check_node_number(const DeckText& deck, std::size_t element, std::int32_t node, std::int32_t n) {
    if (node >= 1 && node <= n) return;
    stop_run(deck.name() + ", line " + std::to_string(deck.line_number()) + ": element " +
             std::to_string(element) + " refers to node " + std::to_string(node) + ", but the deck has " +
             std::to_string(n) + (n == 1 ? " node" : " nodes"));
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
        deck.set_context("element record", i + 1);
        p.element_nodes[2 * i] = p.element_nodes[2 * i + 1] = 0;
        p.bc[2 * i] = p.bc[2 * i + 1] = 0.0;
        read_free_format(deck, {&record_number, &p.element_nodes[2 * i], &p.element_nodes[2 * i + 1],
                                &p.bc[2 * i], &p.bc[2 * i + 1]});
        check_node_number(deck, i + 1, p.element_nodes[2 * i], n);
        check_node_number(deck, i + 1, p.element_nodes[2 * i + 1], n);
    }

    if (m_entries >= 1) {
        deck.set_context("the separator record before the field points");
        read_free_format(deck, {});
        for (std::size_t k = 0; k < m_entries; ++k) {
            deck.set_context("field-point record", k + 1);
            p.field_xy[2 * k] = p.field_xy[2 * k + 1] = 0.0;
            read_free_format(deck, {&record_number, &p.field_xy[2 * k], &p.field_xy[2 * k + 1]});
        }
    }
    deck.set_context("");
}

}  // namespace bem2d
