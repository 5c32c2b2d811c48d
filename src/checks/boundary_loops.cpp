// Tracing the elements into closed loops and open chains through the node numbers.
#include "checks/boundary_loops.h"

namespace bem2d {

namespace {
// Links elements end to start through the node numbers, first counting how often each node is used
// each way, then walking the links twice: once for open chains, once for closed loops. The two
// walks share the seen marks, and the loop walk relies on the chain walk having run first. The
// result holds 0-based element numbers but 1-based node numbers, and the warning code turns it
// into text, adding 1 to the element numbers as it names them.
constexpr std::int32_t kNone = -1;
constexpr std::size_t kChainLines = 3;  // open chains described one per line; the rest counted
}  // namespace

BoundaryLoops trace_boundary_loops(const BemProblem& p) {
    BoundaryLoops loops;
    const std::int32_t n = p.n_elements;
    // With no elements the default result has no loops, yet closed() is true for it, so a caller
    // that needs a loop must also test loop_count().
    if (n < 1) return loops;
    // How often each node starts and ends an element, and one element that does.
    std::vector<std::int32_t> starts(n, 0), ends(n, 0), starting(n, kNone), ending(n, kNone);
    // The node tables have n entries, one per element, so every node number must lie in 1..n;
    // nothing here checks that.
    for (std::int32_t e = 0; e < n; ++e) {
        const std::int32_t a = p.element_nodes[2 * e] - 1, b = p.element_nodes[2 * e + 1] - 1;
        ++starts[a];
        // A later element overwrites an earlier one here, so the entry can be relied on only where
        // the count is exactly 1, which joined() makes sure of.
        starting[a] = e;
        ++ends[b];
        ending[b] = e;
    }
    // A node that starts one element and ends none, or the reverse, enters none of these lists; it
    // shows up as the end of an open chain.
    for (std::int32_t k = 0; k < n; ++k) {
        if (starts[k] == 0 && ends[k] == 0) loops.unused_nodes.note(k + 1);
        if (starts[k] > 1) loops.nodes_starting_several.note(k + 1);
        if (ends[k] > 1) loops.nodes_ending_several.note(k + 1);
    }
    // Elements are linked only through nodes used exactly once each way, so every element has
    // at most one successor and one predecessor: the links form open chains and closed loops.
    auto joined = [&](std::int32_t node) { return starts[node] == 1 && ends[node] == 1; };
    auto next = [&](std::int32_t e) {
        const std::int32_t b = p.element_nodes[2 * e + 1] - 1;
        return joined(b) ? starting[b] : kNone;
    };
    auto previous = [&](std::int32_t e) {
        const std::int32_t a = p.element_nodes[2 * e] - 1;
        return joined(a) ? ending[a] : kNone;
    };
    std::vector<char> seen(n, 0);
    // An element without a predecessor heads a chain. With elements 1→2, 2→3 and 3→2, node 2 ends
    // two elements and links nothing, so the chains are {1} and {2, 3}; the second stays open
    // although it starts and stops at node 2.
    for (std::int32_t head = 0; head < n; ++head) {
        if (previous(head) != kNone) continue;
        OpenChain chain;
        chain.first_node = p.element_nodes[2 * head];
        // The walk must end: links are one to one, so coming back to an element would need a
        // second predecessor, or one for the head.
        for (std::int32_t e = head; e != kNone; e = next(e)) {
            seen[e] = 1;
            chain.elements.push_back(e);
            chain.last_node = p.element_nodes[2 * e + 1];
        }
        // Every chain is counted and its elements marked as seen, but only the first kChainLines
        // are stored.
        if (loops.open_chains.size() < kChainLines) loops.open_chains.push_back(std::move(chain));
        ++loops.open_chain_count;
    }
    // Whatever is still unseen has a predecessor all the way back, so it lies on a cycle and
    // next() cannot give kNone, which would index seen[-1]. Going up through the numbers makes
    // each loop begin at its lowest element.
    for (std::int32_t start = 0; start < n; ++start) {
        if (seen[start]) continue;
        for (std::int32_t e = start; !seen[e]; e = next(e)) {
            seen[e] = 1;
            loops.loop_elements.push_back(e);
        }
        // The list already holds a leading 0, so each push is the end of one loop and the start of
        // the next: loops of 4 and 3 elements give 0, 4, 7.
        loops.loop_begin.push_back(std::int32_t(loops.loop_elements.size()));
    }
    return loops;
}

std::string name_elements(const std::int32_t* elements, std::size_t count) {
    if (count == 0) return "no element";
    if (count == 1) return "element " + std::to_string(elements[0] + 1);
    bool consecutive = true;
    // The numbers must rise by one in the order given: {3, 4, 5} reads "elements 4 to 6", while
    // the same run in reverse falls through to the list.
    for (std::size_t k = 1; k < count && consecutive; ++k) consecutive = elements[k] == elements[k - 1] + 1;
    if (consecutive)
        return "elements " + std::to_string(elements[0] + 1) + " to " + std::to_string(elements[count - 1] + 1);
    std::vector<std::int32_t> first;
    // Only the first kFirstFew numbers are copied, but the full count goes along with them.
    for (std::size_t k = 0; k < count && first.size() < kFirstFew; ++k) first.push_back(elements[k] + 1);
    return name_first_few("element", "elements", first, std::int64_t(count));
}

std::string name_elements(const std::vector<std::int32_t>& elements) {
    return name_elements(elements.data(), elements.size());
}

std::string node_position(const BemProblem& p, std::int32_t node) {
    const std::size_t k = std::size_t(node - 1);
    std::string text(1, '(');  // built up in steps: GCC 12 warns falsely on "(" + a temporary
    text += short_number(p.node_xy[2 * k]);
    text += ", ";
    text += short_number(p.node_xy[2 * k + 1]);
    text += ')';
    return text;
}

void warn_about_loops(const BemProblem& p, const BoundaryLoops& loops, Warnings& warnings) {
    for (const OpenChain& chain : loops.open_chains)
        warn(warnings, "the boundary is not closed: the chain of " + name_elements(chain.elements) +
                           " runs from node " + std::to_string(chain.first_node) + " " +
                           node_position(p, chain.first_node) + " to node " + std::to_string(chain.last_node) + " " +
                           node_position(p, chain.last_node) +
                           ", and no element joins its end to the rest of the boundary; add the missing elements "
                           "or correct their node numbers");
    // Written only when some chains were not stored: with five chains, three get a line each and
    // this one gives the total of 5.
    if (loops.open_chain_count > std::int64_t(loops.open_chains.size()))
        warn(warnings, "the boundary is not closed: " + std::to_string(loops.open_chain_count) +
                           " open chains of elements in all");
    const char* rule = "; every node must be the first node of one element and the second node of one";
    if (!loops.unused_nodes.empty())
        warn(warnings, name_first_few("node", "nodes", loops.unused_nodes) +
                           (loops.unused_nodes.total == 1 ? " belongs" : " belong") + " to no element" + rule);
    if (!loops.nodes_starting_several.empty())
        warn(warnings, name_first_few("node", "nodes", loops.nodes_starting_several) +
                           (loops.nodes_starting_several.total == 1 ? " is" : " are each") +
                           " the first node of more than one element" + rule);
    if (!loops.nodes_ending_several.empty())
        warn(warnings, name_first_few("node", "nodes", loops.nodes_ending_several) +
                           (loops.nodes_ending_several.total == 1 ? " is" : " are each") +
                           " the second node of more than one element" + rule);
}

}  // namespace bem2d
