// The deck reader: what lands in the record for each layout of the deck, and the decks it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/input_deck.h"

namespace bem2d {
namespace {

// Each test passes deck text through the same calls in a fixed order: the header gives the counts,
// the arrays are allocated from them, and the body then fills those arrays. The tests compare the
// resulting record with literal values. A refused deck ends the process with status 1 and a
// message, so those cases run in a child process.
struct ReadDeck {
    BemProblem problem;
    std::string title() const { return std::string(problem.title.data(), problem.title.size()); }
};

ReadDeck read(const std::string& text) {
    ReadDeck d;
    DeckText deck = DeckText::from_string(text);
    read_deck_header(d.problem, deck);
    allocate_problem_arrays(d.problem);
    // Continues from where the header stopped, so both calls must share the one DeckText.
    read_deck_body(d.problem, deck);
    return d;
}

// The node records are numbered 10, 20 and 30 while the elements name nodes 1 to 3, so a node is
// known by its position in the deck, not by its written number.
const std::string kTriangleBody =
    "nodes\n10 0 0\n20 1 0\n30 0 1\nelements\n1 1 2 1 0.5\n2 2 3 2 -1\n3 3 1 1.0 0\n";

TEST(InputDeck, TablesAreStoredByPosition) {
    struct Case {
        const char* name;
        std::string deck;
    } cases[] = {
        {"plain", "Triangle\n3 2\n" + kTriangleBody + "field\n1 0.25 0.25\n2 0.1 0.2\n"},
        {"counts over two lines", "Triangle\n3\n2\n" + kTriangleBody + "field\n1 0.25 0.25\n2 0.1 0.2\n"},
        {"extra values and lines after the end ignored",
         "Triangle\n3 2 99\nnodes\n1 0 0 7\n2 1 0\n3 0 1\nelements\n1 1 2 1 0.5 8 9\n2 2 3 2 -1\n3 3 1 1 0\n"
         "field\n1 0.25 0.25\n2 0.1 0.2 5\nnot read: 1..5\n"},
        {"values split over lines, CR LF records", "Triangle\r\n3 2\r\nnodes\r\n1 0\r\n 0\r\n2 1 0\r\n3 0 1\r\n"
         "elements\r\n1 1 2 1\r\n0.5\r\n2 2 3 2 -1\r\n3 3 1 1 0\r\nfield\r\n1 0.25 0.25\r\n2 0.1 0.2\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadDeck d = read(c.deck);
        const BemProblem& p = d.problem;
        // The title has a fixed length of 80, so the 8 letters are followed by 72 blanks.
        EXPECT_EQ(d.title(), "Triangle" + std::string(72, ' '));
        ASSERT_EQ(p.n_elements, 3);
        ASSERT_EQ(p.n_field_points, 2);
        const std::vector<double> nodes(p.node_xy.data(), p.node_xy.data() + 6);
        EXPECT_EQ(nodes, (std::vector<double>{0, 0, 1, 0, 0, 1}));
        const std::vector<std::int32_t> ends(p.element_nodes.data(), p.element_nodes.data() + 6);
        // Node numbers keep the deck's count from 1, two per element; code that indexes node_xy
        // with them must subtract 1.
        EXPECT_EQ(ends, (std::vector<std::int32_t>{1, 2, 2, 3, 3, 1}));
        const std::vector<double> bc(p.bc.data(), p.bc.data() + 6);
        EXPECT_EQ(bc, (std::vector<double>{1, 0.5, 2, -1, 1, 0}));
        const std::vector<double> field(p.field_xy.data(), p.field_xy.data() + 4);
        EXPECT_EQ(field, (std::vector<double>{0.25, 0.25, 0.1, 0.2}));
    }
}

TEST(InputDeck, TitleIsTheFirstEightyCharactersAsTheyStand) {
    // The leading part has 18 characters and the run of # has 70, so the cut at 80 keeps 62 of
    // them. The comma and slash, which matter in numeric records, are plain text here.
    const std::string long_title = " , / leading blank" + std::string(70, '#') + "cut here";
    EXPECT_EQ(read(long_title + "\n0 0\nnodes\nelements\n").title(), long_title.substr(0, 80));
    EXPECT_EQ(read("\n0 0\nnodes\nelements\n").title(), std::string(80, ' '));
}

TEST(InputDeck, ShortDecksThatAreComplete) {
    // No field points: the deck may end after the elements. No elements: the two skipped records
    // must still be there.
    EXPECT_EQ(read("T\n3 0\n" + kTriangleBody).problem.n_elements, 3);
    const ReadDeck empty = read("T\n0 0\nnodes\nelements\n");
    EXPECT_EQ(empty.problem.n_elements, 0);
    EXPECT_EQ(empty.problem.rhs.size(), 0u);
}

TEST(InputDeckDeathTest, RefusedDecks) {
    struct Case {
        const char* name;
        // The message is a regular expression searched for in standard error, so part of the text
        // is enough and literal parentheses need a backslash.
        std::string deck, message;
    } cases[] = {
        {"empty deck", "", "input.dat: the deck is empty"},
        {"record number is a word", "T\n3 0\nnodes\none 0 0\n", R"(line 4: "one" is not a number \(node record 1\))"},
        {"separator missing with no elements", "T\n0 0\nnodes\n", "the separator record before the elements"},
        {"field points missing", "T\n3 1\n" + kTriangleBody, "line 10: the deck ends before the separator record"},
        {"node number above N", "T\n3 0\nnodes\n1 0 0\n2 1 0\n3 0 1\nelements\n1 1 2 1 0\n2 2 4 1 0\n",
         "input.dat, line 9: element 2 refers to node 4, but the deck has 3 nodes"},
        {"node number zero", "T\n3 0\nnodes\n1 0 0\n2 1 0\n3 0 1\nelements\n1 0 2 1 0\n",
         "input.dat, line 8: element 1 refers to node 0, but the deck has 3 nodes"},
        {"node number left empty", "T\n3 0\nnodes\n1 0 0\n2 1 0\n3 0 1\nelements\n1 1,,1 0\n",
         "element 1 refers to node 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(read(c.deck), testing::ExitedWithCode(1), c.message);
    }
}

}  // namespace
}  // namespace bem2d
