// The loops of the boundary: every node should be the first node of exactly one element and the
// second node of exactly one, so that the elements close up into loops. Found in O(N).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/warnings.h"
#include "core/bem_problem.h"

namespace bem2d {

// An open chain of elements: it starts at a node where no element ends and stops at a node where
// no further element starts (or where the nodes are used more than once). Element numbers 0-based.
struct OpenChain {
    std::vector<std::int32_t> elements;  // in chain order
    std::int32_t first_node, last_node;  // 1-based: where the chain starts and where it stops
};

struct BoundaryLoops {
    // The closed loops, each in loop order from its lowest-numbered element: loop k is
    // loop_elements[loop_begin[k] .. loop_begin[k + 1]) (0-based element numbers).
    std::vector<std::int32_t> loop_elements;
    std::vector<std::int32_t> loop_begin{0};
    std::vector<OpenChain> open_chains;  // the first few
    std::int64_t open_chain_count = 0;
    FirstFew unused_nodes, nodes_starting_several, nodes_ending_several;  // 1-based node numbers

    std::int32_t loop_count() const { return std::int32_t(loop_begin.size()) - 1; }
    bool closed() const {
        return open_chain_count == 0 && unused_nodes.empty() && nodes_starting_several.empty() &&
               nodes_ending_several.empty();
    }
};

BoundaryLoops trace_boundary_loops(const BemProblem& problem);

void warn_about_loops(const BemProblem& problem, const BoundaryLoops& loops, Warnings& warnings);

// "element 4", "elements 33 to 64" for a run of consecutive numbers, else the first few; 0-based in.
std::string name_elements(const std::vector<std::int32_t>& elements);
std::string name_elements(const std::int32_t* elements, std::size_t count);

// "(0.5, 1)": a node's coordinates for the warnings.
std::string node_position(const BemProblem& problem, std::int32_t node);

}  // namespace bem2d
