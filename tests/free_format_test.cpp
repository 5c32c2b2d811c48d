// Free-format records: the exact characters of the fields and records written, and every
// input form and failure of the reader.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "core/free_format.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace bem2d {
namespace {

// The run computes in flush-to-zero, denormals-are-zero mode; fields and values must not
// change with it. Mode on: those bits set for the lifetime of the object.
class FloatingPointMode {
public:
    // The register is saved even when run_mode is false, so the destructor can restore it
    // unconditionally. Where neither SSE2 macro is defined the object does nothing, and the two
    // passes of the tests below run in the same mode.
    explicit FloatingPointMode(bool run_mode) {
#if defined(__SSE2__) || defined(_M_X64)
        saved_ = _mm_getcsr();
        // In the SSE control register 0x8000 flushes subnormal results to zero and 0x0040 treats
        // subnormal operands as zero. They are or-ed into the saved word, so the rounding mode and
        // the exception masks stay as they were.
        if (run_mode) _mm_setcsr(saved_ | 0x8040u);
#else
        (void)run_mode;
#endif
    }
    // Puts back the whole saved word, so the mode ends with the enclosing block. The tests rely on
    // this: they close the block before comparing, and the comparison and its messages run in the
    // caller's mode.
    ~FloatingPointMode() {
#if defined(__SSE2__) || defined(_M_X64)
        _mm_setcsr(saved_);
#endif
    }

private:
    unsigned saved_ = 0;
};

// n must not be negative: the cast would turn -1 into the largest size_t, and the string
// constructor would throw.
std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();
// 2 to the power -1074, about 4.94e-324. With denormals-are-zero on, an ordinary comparison finds
// it equal to 0.0, which makes it the sharpest probe of the run mode.
constexpr double kTiny = std::numeric_limits<double>::denorm_min();
// For a floating-point type min() is the smallest positive normal value, about 2.2e-308, not the
// most negative one; that is -kMax. For the integers below, min() is the most negative value.
constexpr double kSmallestNormal = std::numeric_limits<double>::min();
constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();

TEST(FreeFormatWrite, RealField) {
    struct Case { const char* name; double value; std::string field; };
    const Case cases[] = {
        {"one", 1.0, "   1.00000000000000     "},
        {"half", 0.5, "  0.500000000000000     "},
        {"one third", 1.0 / 3.0, "  0.333333333333333     "},
        {"minus one third", -1.0 / 3.0, " -0.333333333333333     "},
        {"0.1 itself", 0.1, "  0.100000000000000     "},
        {"below 0.1, rounds to 0.1 at 15 digits", std::nextafter(0.1, 0.0), "  0.100000000000000     "},
        {"below 0.1, stays below at 15 digits", 0.09999999999999994, "  9.999999999999994E-002"},
        {"0.01", 0.01, "  1.000000000000000E-002"},
        {"-0.05", -0.05, " -5.000000000000000E-002"},
        {"fixed carry into a new digit", 999.9999999999999, "   1000.00000000000     "},
        {"fixed with some decimals", 12345.6789, "   12345.6789000000     "},
        {"1e15 - 1", 1e15 - 1.0, "   999999999999999.     "},
        {"largest negative fixed", -999999999999999.0, "  -999999999999999.     "},
        {"1e15", 1e15, "  1.000000000000000E+015"},
        // Reaches 1e15 at 15 digits, so exponent form, but at 16 digits it stays below.
        {"999999999999999.9", 999999999999999.9, "  9.999999999999999E+014"},
        // The doubles nearest these powers of ten lie below them and carry at 16 digits.
        {"1e-6 carries at 16 digits", 1e-6, "  1.000000000000000E-006"},
        {"1e24 carries at 16 digits", 1e24, "  1.000000000000000E+024"},
        {"17 digits rounded to 16", 123456789012345678.0, "  1.234567890123457E+017"},
        {"largest double", kMax, "  1.797693134862316E+308"},
        {"most negative double", -kMax, " -1.797693134862316E+308"},
        {"smallest normal", kSmallestNormal, "  2.225073858507201E-308"},
        {"largest subnormal", std::nextafter(kSmallestNormal, 0.0), "  2.225073858507201E-308"},
        {"smallest subnormal", kTiny, "  4.940656458412465E-324"},
        {"negative subnormal", -kTiny, " -4.940656458412465E-324"},
        {"zero", 0.0, "  0.000000000000000E+000"},
        {"negative zero", -0.0, "  0.000000000000000E+000"},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), blanks(21) + "NaN"},
        {"negative not a number", -std::numeric_limits<double>::quiet_NaN(), blanks(21) + "NaN"},
        {"infinity", kInf, blanks(16) + "Infinity"},
        {"negative infinity", -kInf, blanks(15) + "-Infinity"},
    };
    // The second pass matters most for the subnormal cases: a formatter that tested value == 0.0
    // in the run mode would take 4.9e-324 for zero and write the zero field.
    for (bool run_mode : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (run_mode ? ", run floating-point mode" : ""));
            // Checks the table itself, so that an expected text with a blank too many or too few
            // is reported as such and not as a formatter error.
            ASSERT_EQ(c.field.size(), 24u);
            // The formatter gets only a pointer, so the caller has to provide the 24 characters.
            // The eight '#' after them reveal a write past the field, a terminating NUL included.
            std::string out(32, '#');
            {
                FloatingPointMode mode(run_mode);
                format_real_field(c.value, out.data());
            }
            EXPECT_EQ(out, c.field + "########");
        }
    }
}

// The field is 12 columns, right-justified. The smallest integer needs 11 of them and has no
// positive counterpart in 32 bits, so a formatter that simply negated the value would overflow on
// it.
TEST(FreeFormatWrite, IntegerField) {
    struct Case { std::int32_t value; std::string field; };
    const Case cases[] = {
        {0, blanks(11) + "0"},
        {7, blanks(11) + "7"},
        {-1, blanks(10) + "-1"},
        {kIntMax, "  2147483647"},
        {kIntMin, " -2147483648"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Twelve characters for the field and four '#' that must survive the call.
        std::string out(16, '#');
        format_integer_field(c.value, out.data());
        EXPECT_EQ(out, c.field + "####");
    }
}

// Everything a set of statements writes to a file, as bytes.
std::string file_bytes_written_by(void (*statements)(RecordOutput&)) {
    // Counts the calls, so that each one in this process gets a file name of its own.
    static int serial = 0;
    const std::string path = testing::TempDir() + "free_format_" + std::to_string(++serial) + ".txt";
    // A file left under this name by an earlier process must not contribute bytes to the result.
    std::remove(path.c_str());
    {
        // The inner block ends the life of the output before the file is opened for reading, so
        // the bytes are compared only once the writer is finished with them.
        RecordOutput output = RecordOutput::open_file(path);
        statements(output);
    }
    // Binary mode keeps CR LF as two characters on platforms whose text mode would turn it into
    // one. If the file cannot be opened the result is an empty string, which matches none of the
    // expected records.
    std::ifstream file(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as the
    // declaration of a function named bytes.
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    return bytes;
}

// A record holds at most 80 columns, and an item that would pass that limit starts a new one.
// Three doubles take 72 columns and a fourth would reach 96, so it moves on; six integers also
// take 72, and a seventh would reach 84. After three doubles a text costs two blanks more than its
// length: "abcdef" ends exactly at column 80, while "abcdefg" would end at 81 and opens the next
// record, where it needs only the record's own blank.
TEST(FreeFormatWrite, Records) {
    const std::string half = "  0.500000000000000     ";
    const std::string seven = blanks(11) + "7";
    const std::string end = "\r\n";
    // The statements are plain function pointers, so the lambdas cannot capture half, seven or
    // end. Each spells out its items in a braced list, just as a caller would.
    struct Case { const char* name; void (*statements)(RecordOutput&); std::string bytes; };
    const Case cases[] = {
        {"no items: one blank", [](RecordOutput& o) { write_free_format(o, {}); }, " " + end},
        {"text: the record's blank first", [](RecordOutput& o) { write_free_format(o, {"abc"}); },
         " abc" + end},
        {"text keeps its own leading blanks", [](RecordOutput& o) { write_free_format(o, {"  x"}); },
         "   x" + end},
        {"texts run together", [](RecordOutput& o) { write_free_format(o, {"ab", "cd"}); },
         " abcd" + end},
        // The record's blank, the text with its own blank, then the field: 40 columns.
        {"text then integer: nothing between",
         [](RecordOutput& o) { write_free_format(o, {" Total number of elements =", 100}); },
         std::string("  Total number of elements =").append(9, ' ') + "100" + end},
        {"integer then double: 36 columns, trailing blanks kept",
         [](RecordOutput& o) { write_free_format(o, {7, 0.5}); }, seven + half + end},
        {"two doubles", [](RecordOutput& o) { write_free_format(o, {0.5, 0.5}); }, half + half + end},
        {"four doubles: 72 and 24", [](RecordOutput& o) { write_free_format(o, {0.5, 0.5, 0.5, 0.5}); },
         half + half + half + end + half + end},
        {"seven integers: six and one",
         [](RecordOutput& o) { write_free_format(o, {7, 7, 7, 7, 7, 7, 7}); },
         seven + seven + seven + seven + seven + seven + end + seven + end},
        {"text then integers past column 80",
         [](RecordOutput& o) { write_free_format(o, {"x", 7, 7, 7, 7, 7, 7, 7}); },
         " x" + seven + seven + seven + seven + seven + seven + end + seven + end},
        // A number does not take the record's leading blank; the first text after it does,
        // and is set off from the number by one more.
        {"integer then text", [](RecordOutput& o) { write_free_format(o, {7, "ab"}); },
         seven + "  ab" + end},
        {"text that just fits after three doubles",
         [](RecordOutput& o) { write_free_format(o, {0.5, 0.5, 0.5, "abcdef"}); },
         half + half + half + "  abcdef" + end},
        {"text one too long after three doubles",
         [](RecordOutput& o) { write_free_format(o, {0.5, 0.5, 0.5, "abcdefg"}); },
         half + half + half + end + " abcdefg" + end},
        {"text of 79 fills the record with its blank",
         [](RecordOutput& o) { write_free_format(o, {std::string_view(std::string(79, 't'))}); },
         std::string(" ").append(79, 't') + end},
        {"each statement begins a record",
         [](RecordOutput& o) {
             write_free_format(o, {"a"});
             write_free_format(o, {});
             write_free_format(o, {7});
         },
         " a" + end + " " + end + seven + end},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(file_bytes_written_by(c.statements), c.bytes);
    }
}

// No case expects -777 as a value that was read, so finding it means the target was left alone.
// The integers start from the literal -777, which has to stay equal to this, since value() hands
// both kinds back as double.
constexpr double kKept = -777.0;  // every target holds this before the read

// The targets of one statement, of the kinds given ('i' integer, 'd' double).
struct Targets {
    // Both vectors get one slot per target, so that index k means the same target in kinds,
    // integers, reals and list. The list is filled with addresses of vector elements: the vectors
    // must not be resized afterwards, and a copy of the object would still point into the
    // original.
    explicit Targets(const std::string& target_kinds)
        : kinds(target_kinds), integers(kinds.size(), -777), reals(kinds.size(), kKept) {
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            // Any letter other than 'i' makes a double.
            if (kinds[k] == 'i') list.push_back(&integers[k]); else list.push_back(&reals[k]);
        }
    }
    // Reads one statement into all the targets.
    void read(DeckText& deck) {
        // The length of a braced list is fixed at compile time, so each number of targets needs
        // its own call. A case with more than five kinds needs another branch here; until then it
        // ends in the default, which fails the test.
        const auto& t = list;
        switch (t.size()) {
        case 0: read_free_format(deck, {}); break;
        case 1: read_free_format(deck, {t[0]}); break;
        case 2: read_free_format(deck, {t[0], t[1]}); break;
        case 3: read_free_format(deck, {t[0], t[1], t[2]}); break;
        case 4: read_free_format(deck, {t[0], t[1], t[2], t[3]}); break;
        case 5: read_free_format(deck, {t[0], t[1], t[2], t[3], t[4]}); break;
        default: FAIL() << "too many targets";
        }
    }
    // Every 32-bit integer is exact as a double, so one list of expected doubles serves both
    // kinds. An integer zero comes back as +0.0, which is why "-0" read into an integer is
    // expected as 0 and not as -0.0.
    double value(std::size_t k) const { return kinds[k] == 'i' ? integers[k] : reals[k]; }

    // Must be declared before the two vectors: members are initialized in declaration order, and
    // the vectors take their size from kinds.
    std::string kinds;
    std::vector<std::int32_t> integers;
    std::vector<double> reals;
    std::vector<FreeTarget> list;
};

testing::AssertionResult same_double(double got, double expected) {
    // Comparing bits tells -0.0 from 0.0, which == does not, and allows no tolerance in the last
    // digit. It also cannot confuse a subnormal with zero, whatever the floating-point mode.
    if (std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(expected)) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << std::hexfloat << "got " << got << ", expected " << expected;
}

// An empty value, as between the commas of "1,,3", leaves its target at kKept, and a slash does so
// for the targets still to come. A repeated value is converted anew for each target: "2*2.5" gives
// 2 to an integer and 2.5 to a double. The subnormal cases lie on either side of half of kTiny,
// about 2.47032822920623272e-324: the text ending in 328 rounds up to kTiny, the one ending in 327
// rounds down to zero.
TEST(FreeFormatRead, Statements) {
    const double k = kKept;
    // values has one entry per letter of kinds. lines is the deck's line number after the read,
    // and blank records count: "5", two blank records and "6" make 4.
    struct Case { const char* name; std::string deck; std::string kinds; std::vector<double> values; std::size_t lines; };
    const Case cases[] = {
        // Separators, and where the statement ends.
        {"rest of the last record unexamined", "1 2 3 junk'\n9\n", "ii", {1, 2}, 1},
        {"values go on into the next record", "5\n6\n", "ii", {5, 6}, 2},
        {"blank records passed over", "5\n\n \t \n6\n", "ii", {5, 6}, 4},
        {"tab and carriage return are blanks", "\t1\r2\t\r\n", "ii", {1, 2}, 1},
        {"comma with blanks around it", "1 ,  2,3", "iii", {1, 2, 3}, 1},
        {"comma at the record end separates", "1,\n2\n", "ii", {1, 2}, 2},
        {"no targets: one record, whatever it holds", "abc '/ ,\n5\n", "", {}, 1},
        {"no targets: a blank record is consumed", "\n5\n", "", {}, 1},
        // Empty values.
        {"comma after comma", "1,,3", "iii", {1, k, 3}, 1},
        {"comma before the first value", ",5", "ii", {k, 5}, 1},
        {"comma after comma across records", "1 ,\n , 3", "iii", {1, k, 3}, 2},
        {"comma, blanks, comma", "1, ,3", "iii", {1, k, 3}, 1},
        // Repeat counts.
        {"r*v", "3*1.5", "ddd", {1.5, 1.5, 1.5}, 1},
        {"r* gives empty values", "2*", "id", {k, k}, 1},
        {"comma after r* separates", "2*,5", "iii", {k, k, 5}, 1},
        {"r*v then more values", "2*3 4", "iii", {3, 3, 4}, 1},
        {"count beyond the targets", "9999999999999999999999*7", "ii", {7, 7}, 1},
        {"repeated value converted per target", "2*2.5", "id", {2, 2.5}, 1},
        // The slash.
        {"slash after a value", "7 /", "ii", {7, k}, 1},
        {"slash ends a value", "7/8", "ii", {7, k}, 1},
        {"slash first", "/ 1 2", "ii", {k, k}, 1},
        {"slash after a comma", "1,/", "ii", {1, k}, 1},
        {"slash in a later record", "1\n/ 2\n", "ii", {1, k}, 2},
        {"r* ended by a slash", "2*/ 4", "iii", {k, k, k}, 1},
        // Integer values.
        {"integer limits", "2147483647 -2147483648", "ii", {kIntMax, kIntMin}, 1},
        {"plus sign, leading zeros, minus zero", "+12 0000000000000000042 -0", "iii", {12, 42, 0}, 1},
        {"real form truncated toward zero", "2.7 -2.9 1E2 -0.5 5.", "iiiii", {2, -2, 100, 0, 5}, 1},
        {"real form at the integer limits", "2147483647.9 -2147483648.9", "ii", {kIntMax, kIntMin}, 1},
        // Double values.
        {"integer form into a double", "2", "d", {2.0}, 1},
        {"D and Q exponents", "1.0D2 2d-1 1q1 3Q+0", "dddd", {100, 0.2, 10, 3}, 1},
        {"sign-only exponent", "1.5-3 1.5+3 -2-1", "ddd", {1.5e-3, 1500, -0.2}, 1},
        {"point at either end", ".5 5. -.5e+1 +.25", "dddd", {0.5, 5, -5, 0.25}, 1},
        {"nearest double", "0.1 3.141592653589793238462643383279", "dd", {0.1, 3.141592653589793}, 1},
        {"largest double", "1.7976931348623157e308 -1.7976931348623158E+308", "dd", {kMax, -kMax}, 1},
        {"huge exponent of zero", "0e999999999999 0.0d-99999", "dd", {0, 0}, 1},
        {"subnormals", "4.9e-324 2.2250738585072011e-308 1e-310", "ddd",
         {kTiny, std::nextafter(kSmallestNormal, 0.0), 1e-310}, 1},
        {"just above half the smallest subnormal", "2.4703282292062328e-324", "d", {kTiny}, 1},
        {"underflow to zero keeps the sign", "2.4703282292062327e-324 -1e-400 1e-99999999999", "ddd",
         {0.0, -0.0, 0.0}, 1},
    };
    for (bool run_mode : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (run_mode ? ", run floating-point mode" : ""));
            // The loop below indexes the targets by the size of values, so a table row with
            // unequal lengths must stop here.
            ASSERT_EQ(c.values.size(), c.kinds.size());
            // Built anew in each pass, because reading moves the deck forward and the second mode
            // must start from the first record again.
            DeckText deck = DeckText::from_string(c.deck);
            Targets targets(c.kinds);
            {
                FloatingPointMode mode(run_mode);
                targets.read(deck);
            }
            for (std::size_t i = 0; i < c.values.size(); ++i) {
                SCOPED_TRACE(testing::Message() << "target " << i + 1);
                EXPECT_TRUE(same_double(targets.value(i), c.values[i]));
            }
            EXPECT_EQ(deck.line_number(), c.lines);
        }
    }
}

TEST(FreeFormatRead, NextStatementBeginsAtTheFollowingRecord) {
    DeckText deck = DeckText::from_string("1 2 3\n4 5\n");
    std::int32_t a = 0, b = 0, c = 0;
    // Takes 1 and 2, and the 3 is given up with its record. A reader that kept its place within
    // the line would hand that 3 to the next call, where 4 is expected.
    read_free_format(deck, {&a, &b});
    read_free_format(deck, {&c});
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 4);
}

// A diagnostic as a pattern that matches only that exact text.
std::string exactly(const std::string& text) {
    std::string pattern;
    for (char ch : text) {
        // These characters have a meaning in a regular expression. Unescaped, the dots of "1..5"
        // would match any two characters, and the star of "2*abc" would repeat the 2 instead of
        // standing for itself.
        if (std::string_view("\\.[]()*+?{}|^$").find(ch) != std::string_view::npos) pattern += '\\';
        pattern += ch;
    }
    return pattern;
}

// A failed read ends the process, so each case runs as a death test; googletest runs suites whose
// name ends in DeathTest before the others. The line reported is that of the offending text, not
// the one where the statement began: in "5", a blank record, "1..5 2" it is 3. A context is added
// in parentheses after a bad value, but when the deck runs out it becomes part of the sentence, as
// in "before node record 5 is complete".
TEST(FreeFormatReadDeathTest, Failures) {
    // skipped: records that statements before this one have taken.
    struct Case { const char* name; std::string deck; std::string kinds; std::string context; std::string message; int skipped = 0; };
    const std::string nan = "is not a number";
    const Case cases[] = {
        // Not numbers, with the line of the offending text.
        {"second point", "5\n\n1..5 2\n", "idd", "node record 5",
         "line 3: \"1..5\" is not a number (node record 5)"},
        {"word", "abc", "i", "", "line 1: \"abc\" " + nan},
        {"quoted", "'7'", "d", "", "line 1: \"'7'\" " + nan},
        {"lone sign", "-", "d", "", "line 1: \"-\" " + nan},
        {"lone point", ".", "d", "", "line 1: \".\" " + nan},
        {"two signs", "+-1", "d", "", "line 1: \"+-1\" " + nan},
        {"two signs in the exponent", "1e+-1", "d", "", "line 1: \"1e+-1\" " + nan},
        {"second exponent", "1e5e2", "d", "", "line 1: \"1e5e2\" " + nan},
        {"point in the exponent", "1e5.", "d", "", "line 1: \"1e5.\" " + nan},
        {"exponent before the first digit", ".e5", "d", "", "line 1: \".e5\" " + nan},
        {"exponent directly after a sign", "-e5", "d", "", "line 1: \"-e5\" " + nan},
        {"ends with a sign", "1-", "d", "", "line 1: \"1-\" " + nan},
        {"exponent without digits", "1E", "d", "", "line 1: \"1E\" " + nan},
        {"other letter", "5x", "i", "", "line 1: \"5x\" " + nan},
        {"other character", "1;", "d", "", "line 1: \"1;\" " + nan},
        {"not-a-number word", "NaN", "d", "", "line 1: \"NaN\" " + nan},
        {"infinity word", "-Infinity", "d", "", "line 1: \"-Infinity\" " + nan},
        {"repeated word", "2*abc", "ii", "", "line 1: \"2*abc\" " + nan},
        {"repeat without count", "*5", "i", "", "line 1: \"*5\" " + nan},
        {"real repeat count", "1.5*2", "i", "", "line 1: \"1.5*2\" " + nan},
        {"checked only when used", "1 2x", "ii", "", "line 1: \"2x\" " + nan},
        // Bytes that would cut the line or reach the terminal are shown escaped, none dropped.
        {"NUL inside a value", std::string("2\0" "5 3", 5), "i", "", R"(line 1: "2\x005" )" + nan},
        {"escape sequence and DEL", "1\x1b[2J\x7f", "d", "", R"(line 1: "1\x1b[2J\x7f" )" + nan},
        {"backslash doubled", "1\\x00", "d", "", R"(line 1: "1\\x00" )" + nan},
        // Repeat counts.
        {"repeat count 0", "0*5", "i", "", "line 1: \"0*5\" has a repeat count of 0; a repeat count is at least 1"},
        {"signed repeat count", "+2*", "i", "",
         "line 1: \"+2*\" has a signed repeat count; a repeat count is an unsigned integer"},
        {"negative repeat count", "-2*5", "i", "",
         "line 1: \"-2*5\" has a signed repeat count; a repeat count is an unsigned integer"},
        // Out of range.
        {"integer above the range", "2147483648", "i", "", "line 1: \"2147483648\" is out of range for an integer"},
        {"integer below the range", "\n-2147483649", "i", "", "line 2: \"-2147483649\" is out of range for an integer"},
        {"many digits", "99999999999999999999", "i", "", "line 1: \"99999999999999999999\" is out of range for an integer"},
        {"real form truncated above the range", "2147483648.0", "i", "", "line 1: \"2147483648.0\" is out of range for an integer"},
        {"real form truncated below the range", "-3e9", "i", "", "line 1: \"-3e9\" is out of range for an integer"},
        {"real form beyond a double, for an integer", "1e999", "i", "", "line 1: \"1e999\" is out of range for an integer"},
        {"beyond the largest double", "1e999", "d", "", "line 1: \"1e999\" is too large for a double"},
        {"just beyond the largest double", "-1.7976931348623159e308", "d", "element record 2",
         "line 1: \"-1.7976931348623159e308\" is too large for a double (element record 2)"},
        {"beyond with a D exponent", "1d309", "d", "", "line 1: \"1d309\" is too large for a double"},
        // End of the deck.
        {"no record, no targets", "", "", "", "line 1: the deck ends where a record is expected"},
        {"no record for targets", "", "ii", "node record 5", "line 1: the deck ends before node record 5 is complete"},
        {"deck ends after the last record", "1\n2\n", "", "", "line 2: the deck ends where a record is expected", 2},
        {"deck ends inside the values", "1\n\n", "ii", "", "line 2: the deck ends before all the values of the record are read"},
        {"deck ends inside the values, named", "1\n2,\n", "iii", "element record 2",
         "line 2: the deck ends before element record 2 is complete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeckText deck = DeckText::from_string(c.deck);
        for (std::string_view record; c.skipped > 0 && deck.line_number() < std::size_t(c.skipped);) {
            deck.next_record(record);
        }
        // The text belongs to c, which outlives the deck, so the pointer stays valid for the whole
        // read. An empty context stands for none: the expected messages then have no parentheses.
        deck.set_context(c.context.c_str());
        Targets targets(c.kinds);
        // The read happens in a child process, so the deck and targets of this process stay as
        // they were, and a read that returned normally would fail the case. The newline after the
        // pattern ties it to the end of the line, so a context added where none was set would not
        // match.
        EXPECT_EXIT(targets.read(deck), testing::ExitedWithCode(1),
                    exactly("bem2d: input.dat, " + c.message) + "\n");
    }
}

}  // namespace
}  // namespace bem2d
