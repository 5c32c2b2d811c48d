// The parallel reading of many field points: a record of the plain form reads as
// read_free_format reads it, any other form is left to read_free_format, and a deck of many
// field points with odd records among them reads, and fails, exactly as record by record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/free_format.h"
#include "core/input_deck.h"

namespace bem2d {
namespace {

TEST(PlainRecords, ReadAsTheFreeFormatReaderOrNotAtAll) {
    struct Case {
        const char* name;
        const char* record;
        bool plain;
    } cases[] = {
        {"blanks", "1 0.5 0.25", true},
        {"tabs, signs, a carriage return", "  7\t-1.5e3  +2 \r", true},
        {"other exponent letters", "3 2D-1 1q2", true},
        {"a sign as the exponent", "4 1.5-3 .5", true},
        {"a subnormal", "-5 1e-320 3", true},
        {"commas", "1,0.5,0.25", false},
        {"two values, the rest on the next line", "1 0.5", false},
        {"a fourth value", "1 0.5 0.25 9", false},
        {"a repeat count", "2*1 0.5", false},
        {"a slash", "1 0.5 0.25/", false},
        {"a real as the number", "1.0 0.5 0.25", false},
        {"a word", "1 abc 0.25", false},
        {"too large", "1 1e999 2", false},
        {"a number out of range", "9999999999 1 2", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::int32_t number = -1;
        double x = -1, y = -1;
        ASSERT_EQ(read_plain_triple(c.record, number, x, y), c.plain);
        if (!c.plain) {
            EXPECT_EQ(number, -1);  // nothing stored
            continue;
        }
        DeckText deck = DeckText::from_string(std::string(c.record) + "\n");
        std::int32_t n2 = 0;
        double x2 = 0, y2 = 0;
        read_free_format(deck, {&n2, &x2, &y2});
        EXPECT_EQ(number, n2);
        EXPECT_EQ(x, x2);
        EXPECT_EQ(y, y2);
    }
}

// 20000 field points (past the count read in parallel), odd records among them.
std::string many_points_deck(const std::string& record_15000) {
    std::string d = "Many points\n1 20000\nnodes\n1 0 0\nelements\n1 1 1 1 0\nfield points\n";
    for (int k = 1; k <= 20000; ++k) {
        if (k == 12000) d += "12000, 1.5, 2.5\n";            // commas: not the plain form
        else if (k == 13000) d += "13000 3.5\n 4.5\n";      // continued on the next line
        else if (k == 15000) d += record_15000 + "\n";
        else d += std::to_string(k) + " " + std::to_string(k) + ".25 -" + std::to_string(k) + "e-3\n";
    }
    return d;
}

BemProblem read_deck(const std::string& text) {
    BemProblem p;
    DeckText deck = DeckText::from_string(text);
    read_deck_header(p, deck);
    allocate_problem_arrays(p);
    read_deck_body(p, deck);
    return p;
}

TEST(PlainRecords, ManyFieldPointsReadAsRecordByRecord) {
    const BemProblem p = read_deck(many_points_deck("15000 0.125 7"));
    ASSERT_EQ(p.n_field_points, 20000);
    for (int k = 1; k <= 20000; ++k) {
        SCOPED_TRACE(testing::Message() << "field point " << k);
        const double x = p.field_xy[2 * std::size_t(k - 1)], y = p.field_xy[2 * std::size_t(k - 1) + 1];
        if (k == 12000) {
            EXPECT_EQ(x, 1.5);
            EXPECT_EQ(y, 2.5);
        } else if (k == 13000) {
            EXPECT_EQ(x, 3.5);
            EXPECT_EQ(y, 4.5);
        } else if (k == 15000) {
            EXPECT_EQ(x, 0.125);
            EXPECT_EQ(y, 7.0);
        } else {
            EXPECT_EQ(x, std::stod(std::to_string(k) + ".25"));
            EXPECT_EQ(y, -std::stod(std::to_string(k) + "e-3"));
        }
    }
}

TEST(PlainRecordsDeathTest, AFaultAmongManyFieldPointsNamesItsLine) {
    // Record 15000 is on line 15008: seven records before the field points, and one more for the
    // record continued on a second line.
    EXPECT_EXIT(read_deck(many_points_deck("15000 0.5 zero")), testing::ExitedWithCode(1),
                "input.dat, line 15008: \"zero\" is not a number \\(field-point record 15000\\)");
}

}  // namespace
}  // namespace bem2d
