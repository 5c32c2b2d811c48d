// Reading free-format records: values anywhere in the line, separated by blanks or commas,
// taken in order, with empty values, repeat counts and the slash that ends a value list.
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <locale.h>
#include <string>
#include <system_error>

#include "core/free_format.h"
#include "core/run_failure.h"

namespace bem2d {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool ends_value(char c) { return is_blank(c) || c == ',' || c == '/'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_sign(char c) { return c == '+' || c == '-'; }
bool is_exponent_letter(char c) {
    return c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q';
}

[[noreturn]] void fail_at(const DeckText& deck, const std::string& what) {
    std::string message = deck.name() + ", line " + std::to_string(deck.line_number()) + ": " + what;
    if (const std::string context = deck.context(); !context.empty()) message += " (" + context + ")";
    stop_run(message);
}

[[noreturn]] void fail_on_value(const DeckText& deck, std::string_view value, const char* what) {
    std::string text = "\"";
    text.append(shown_safely(value));
    text.append("\" ");
    text.append(what);
    fail_at(deck, text);
}

[[noreturn]] void fail_at_end(const DeckText& deck, bool record_begun) {
    // The last line read is where the deck gave out; an empty deck gives out at its first.
    std::string message = deck.name() + ", line " +
                          std::to_string(deck.line_number() > 0 ? deck.line_number() : 1) + ": ";
    if (const std::string context = deck.context(); !context.empty()) {
        message += "the deck ends before " + context + " is complete";
    } else if (record_begun) {
        message += "the deck ends before all the values of the record are read";
    } else {
        message += "the deck ends where a record is expected";
    }
    stop_run(message);
}

// The text of a number value rewritten for the library conversion: no plus sign in front,
// every exponent letter as 'e', the 'e' put in where the exponent is only a sign, ended by a
// NUL. Short values stay on the stack.
class NumberText {
public:
    explicit NumberText(std::size_t value_length) {
        if (value_length + 2 > sizeof local_) {
            spill_.resize(value_length + 2);
            text_ = spill_.data();
        }
    }
    void push(char c) { text_[length_++] = c; }
    const char* begin() const { return text_; }
    const char* end() const { return text_ + length_; }
    const char* c_str() {
        text_[length_] = '\0';
        return text_;
    }

private:
    char local_[96];
    std::string spill_;
    char* text_ = local_;
    std::size_t length_ = 0;
};

enum class NumberForm { not_a_number, integer, real };

// Checks a value against the grammar of numbers and rewrites it into text:
//   [sign] mantissa [exponent], mantissa = digits with at most one point, at least one digit,
//   exponent = (E|D|Q in either case) [sign] digits, or sign digits.
// Anything else (words, quotes, the words for infinity and not-a-number, a lone sign or
// point, a second point or exponent, a sign at the end) is not a number.
NumberForm parse_number(std::string_view value, NumberText& text) {
    std::size_t i = 0;
    const std::size_t n = value.size();
    if (i < n && is_sign(value[i])) {
        if (value[i] == '-') text.push('-');
        ++i;
    }
    int mantissa_digits = 0;
    bool point = false;
    for (; i < n; ++i) {
        const char c = value[i];
        if (is_digit(c)) {
            ++mantissa_digits;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
        text.push(c);
    }
    if (mantissa_digits == 0) return NumberForm::not_a_number;
    if (i == n) return point ? NumberForm::real : NumberForm::integer;

    if (is_exponent_letter(value[i])) {
        ++i;
        text.push('e');
        if (i < n && is_sign(value[i])) text.push(value[i++]);
    } else if (is_sign(value[i])) {
        text.push('e');
        text.push(value[i++]);
    } else {
        return NumberForm::not_a_number;
    }
    int exponent_digits = 0;
    for (; i < n && is_digit(value[i]); ++i) {
        text.push(value[i]);
        ++exponent_digits;
    }
    if (exponent_digits == 0 || i != n) return NumberForm::not_a_number;
    return NumberForm::real;
}

bool is_infinite(double x) {
    return (std::bit_cast<std::uint64_t>(x) & ~(std::uint64_t{1} << 63)) == std::uint64_t{0x7ff} << 52;
}

// The double nearest to a value of real or integer form; false when it is beyond the
// largest finite double.
bool convert_to_double(NumberText& text, double& result) {
    auto [end, error] = std::from_chars(text.begin(), text.end(), result);
    if (error == std::errc{} && end == text.end()) return true;
    // The library conversion does not say whether a value out of its range is too large or
    // too small, nor give the zero or subnormal that a small one rounds to: the C library's
    // conversion, in the "C" locale so that the point is always a full stop, gives both.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    if (c_locale == locale_t{}) stop_run("cannot create the C locale for reading numbers");
    result = strtod_l(text.c_str(), nullptr, c_locale);
    return !is_infinite(result);
}

// shown is the value as the record holds it, with its repeat count if it has one.
void store_integer(const DeckText& deck, std::string_view value, std::string_view shown,
                   std::int32_t& target) {
    NumberText text(value.size());
    switch (parse_number(value, text)) {
    case NumberForm::not_a_number:
        fail_on_value(deck, shown, "is not a number");
    case NumberForm::integer: {
        auto [end, error] = std::from_chars(text.begin(), text.end(), target);
        if (error != std::errc{} || end != text.end()) {
            fail_on_value(deck, shown, "is out of range for an integer");
        }
        return;
    }
    case NumberForm::real: {
        // Converted as a double, then truncated toward zero.
        double real = 0.0;
        if (!convert_to_double(text, real) || !(real > -2147483649.0 && real < 2147483648.0)) {
            fail_on_value(deck, shown, "is out of range for an integer");
        }
        target = static_cast<std::int32_t>(real);
        return;
    }
    }
}

void store_double(const DeckText& deck, std::string_view value, std::string_view shown,
                  double& target) {
    NumberText text(value.size());
    if (parse_number(value, text) == NumberForm::not_a_number) {
        fail_on_value(deck, shown, "is not a number");
    }
    double real = 0.0;
    if (!convert_to_double(text, real)) fail_on_value(deck, shown, "is too large for a double");
    target = real;
}

void store(const DeckText& deck, std::string_view value, std::string_view shown,
           const FreeTarget& target) {
    if (auto* const* integer = std::get_if<std::int32_t*>(&target)) {
        store_integer(deck, value, shown, **integer);
    } else {
        store_double(deck, value, shown, *std::get<double*>(target));
    }
}

// The count r of a value r*v or r*; the value itself is the whole text, for diagnostics.
std::size_t repeat_count(const DeckText& deck, std::string_view count, std::string_view value) {
    std::size_t i = is_sign(count.empty() ? ' ' : count[0]) ? 1 : 0;
    if (i == count.size()) fail_on_value(deck, value, "is not a number");
    std::size_t r = 0;
    for (std::size_t k = i; k < count.size(); ++k) {
        if (!is_digit(count[k])) fail_on_value(deck, value, "is not a number");
        // Any count beyond the targets of a statement repeats as far as they go.
        if (r < (std::size_t{1} << 40)) r = r * 10 + static_cast<std::size_t>(count[k] - '0');
    }
    if (i == 1) fail_on_value(deck, value, "has a signed repeat count; a repeat count is an unsigned integer");
    if (r == 0) fail_on_value(deck, value, "has a repeat count of 0; a repeat count is at least 1");
    return r;
}

}  // namespace

FreeStatement::FreeStatement(DeckText& deck, std::initializer_list<FreeTarget> targets) : deck_(deck) {
    if (!deck_.next_record(record_)) fail_at_end(deck_, false);
    take(targets, true);
}

std::size_t FreeStatement::take_from_record(std::initializer_list<FreeTarget> targets) {
    return take(targets, false);
}

std::size_t FreeStatement::take(std::initializer_list<FreeTarget> targets, bool across_records) {
    const FreeTarget* target = targets.begin();
    std::size_t given = 0;
    for (; copies_left_ > 0 && target != targets.end(); --copies_left_, ++target) {
        if (repeated_.empty()) continue;
        store(deck_, repeated_, repeated_as_written_, *target);
        ++given;
    }
    while (target != targets.end() && !ended_) {
        while (position_ < record_.size() && is_blank(record_[position_])) ++position_;
        if (position_ == record_.size()) {
            if (!across_records) break;
            // The end of a record is a blank: the values go on in the next one.
            if (!deck_.next_record(record_)) fail_at_end(deck_, true);
            position_ = 0;
            continue;
        }
        const char c = record_[position_];
        if (c == '/') {
            ended_ = true;  // the rest of the record is discarded
            break;
        }
        if (c == ',') {
            ++position_;
            if (after_value_) {
                after_value_ = false;
            } else {
                ++target;  // an empty value: the target keeps what it holds
            }
            continue;
        }
        const std::size_t start = position_;
        while (position_ < record_.size() && !ends_value(record_[position_])) ++position_;
        const std::string_view value = record_.substr(start, position_ - start);
        after_value_ = true;

        const std::size_t star = value.find('*');
        if (star == std::string_view::npos) {
            store(deck_, value, value, *target++);
            ++given;
            continue;
        }
        copies_left_ = repeat_count(deck_, value.substr(0, star), value);
        repeated_ = value.substr(star + 1);
        repeated_as_written_ = value;
        for (; copies_left_ > 0 && target != targets.end(); --copies_left_, ++target) {
            if (repeated_.empty()) continue;
            store(deck_, repeated_, value, *target);
            ++given;
        }
    }
    return given;
}

void read_free_format(DeckText& deck, std::initializer_list<FreeTarget> targets) { FreeStatement(deck, targets); }

bool read_plain_triple(std::string_view record, std::int32_t& integer, double& first, double& second) {
    std::string_view values[3];
    std::size_t position = 0;
    for (std::string_view& value : values) {
        while (position < record.size() && is_blank(record[position])) ++position;
        const std::size_t start = position;
        while (position < record.size() && !is_blank(record[position])) {
            const char c = record[position];
            if (c == ',' || c == '/' || c == '*') return false;
            ++position;
        }
        if (position == start) return false;  // fewer than three values on the line
        value = record.substr(start, position - start);
    }
    while (position < record.size() && is_blank(record[position])) ++position;
    if (position != record.size()) return false;

    NumberText integer_text(values[0].size());
    if (values[0].size() > 10 || parse_number(values[0], integer_text) != NumberForm::integer) return false;
    std::int32_t number = 0;
    const auto [end, error] = std::from_chars(integer_text.begin(), integer_text.end(), number);
    if (error != std::errc{} || end != integer_text.end()) return false;
    double reals[2];
    for (int k = 0; k < 2; ++k) {
        NumberText text(values[1 + k].size());
        if (parse_number(values[1 + k], text) == NumberForm::not_a_number || !convert_to_double(text, reals[k]))
            return false;
    }
    integer = number;
    first = reals[0];
    second = reals[1];
    return true;
}

}  // namespace bem2d
