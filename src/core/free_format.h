// Free-format records: the layout of almost every record the program reads or writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <variant>

#include "core/deck_text.h"
#include "core/record_output.h"

namespace bem2d {

inline constexpr int kRecordWidth = 80;
inline constexpr int kIntegerFieldWidth = 12;
inline constexpr int kRealFieldWidth = 24;

// One output item: a text (written unchanged), a 32-bit integer or a double.
using FreeItem = std::variant<std::string_view, std::int32_t, double>;

// Writes one output statement: one record, or more when the items do not fit in 80 columns.
// An empty list writes a record of one blank.
void write_free_format(RecordOutput& destination, std::initializer_list<FreeItem> items);

// The 24 characters of a double's real field; out must have room for 24.
void format_real_field(double value, char* out);
// The 12 characters of an integer field; out must have room for 12.
void format_integer_field(std::int32_t value, char* out);

// Right-justifies the characters [text, text + length) in a field of width columns, blanks on
// the left: the layout of every number field the program writes.
void right_justify_field(const char* text, int length, int width, char* out);

// One input target: a 32-bit integer or a double.
using FreeTarget = std::variant<std::int32_t*, double*>;

// Reads one input statement from the next record on, filling the targets in order. A
// statement with no targets consumes exactly one record. Any failure (end of the deck, a value
// that is not a number, out of range) stops the run with a diagnostic naming the deck, the
// line and the offending text.
void read_free_format(DeckText& deck, std::initializer_list<FreeTarget> targets);

// One input statement read as read_free_format reads it, which can then take values that only
// some records carry from what its last record still holds, never from a later record: the
// transfer coefficient after the kind code 3 must not be taken from the next element's record.
// The deck must outlive the statement, and nothing else may read it in between.
class FreeStatement {
public:
    FreeStatement(DeckText& deck, std::initializer_list<FreeTarget> targets);
    // Fills the targets in order from the rest of the last record; returns how many got a value
    // (none for an empty value, after a slash, or where the record ends).
    std::size_t take_from_record(std::initializer_list<FreeTarget> targets);

private:
    std::size_t take(std::initializer_list<FreeTarget> targets, bool across_records);
    DeckText& deck_;
    std::string_view record_;
    std::size_t position_ = 0;
    bool after_value_ = false;  // from a value up to the comma that follows it: that comma only separates
    bool ended_ = false;        // a slash ended the statement
    // Copies of a repeated value r*v that the targets did not take, with the value as written.
    std::size_t copies_left_ = 0;
    std::string_view repeated_, repeated_as_written_;
};

// The plain form of a node or field-point record, alone on its line: an integer of at most nine
// digits and two numbers, separated by blanks, nothing else. Stores them as read_free_format
// would and returns true; returns false, storing nothing, for a record of any other form (commas,
// repeat counts, a slash, values on the next line, a bad value), which read_free_format then
// reads or diagnoses. Touches no deck, so records can be read this way in parallel.
bool read_plain_triple(std::string_view record, std::int32_t& integer, double& first, double& second);

}  // namespace bem2d
