// Writing free-format records: every value in a field whose width and form depend only on
// its kind, so that one value looks the same wherever it is written.
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "core/free_format.h"
#include "core/floating_point_mode.h"


namespace bem2d {
namespace {

constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;
constexpr std::uint64_t kExponentBits = std::uint64_t{0x7ff} << 52;
constexpr std::uint64_t kFractionBits = (std::uint64_t{1} << 52) - 1;

// Digits of a positive finite magnitude rounded to digits significant digits, correctly:
// digit[0..digits) with digit[0] not '0', and the power of ten of the first digit.
int significant_digits(double magnitude, int digits, char* digit) {
    char text[40];
    auto result = std::to_chars(text, text + sizeof text, magnitude,
                                std::chars_format::scientific, digits - 1);
    // text is "d.ddd...e+XX": the first digit, the point, digits - 1 more, the exponent.
    digit[0] = text[0];
    std::memcpy(digit + 1, text + 2, static_cast<std::size_t>(digits - 1));
    const char* exponent = text + digits + 2;  // after the 'e'
    int power = 0;
    std::from_chars(exponent + 1, result.ptr, power);
    return *exponent == '-' ? -power : power;
}

void format_nonzero_real(std::uint64_t bits, char* out) {
    const bool negative = (bits & kSignBit) != 0;
    const double magnitude = std::bit_cast<double>(bits & ~kSignBit);
    const bool subnormal = (bits & kExponentBits) == 0;
    char digit[16];
    char text[24];
    int length = 0;
    if (negative) text[length++] = '-';

    // Only values near [0.1, 1e15) need their 15-digit rounding to tell the form; those
    // well outside it (subnormals among them) are written in exponent form at once.
    if (!subnormal && magnitude >= 0.0999999999999999 && magnitude < 1e15) {
        // Fixed form when the value rounded to 15 digits lies in [0.1, 1e15): the point
        // goes after the first point_place of the 15 digits.
        const int point_place = significant_digits(magnitude, 15, digit) + 1;
        if (point_place >= 0 && point_place <= 15) {
            if (point_place == 0) text[length++] = '0';
            std::memcpy(text + length, digit, static_cast<std::size_t>(point_place));
            length += point_place;
            text[length++] = '.';
            std::memcpy(text + length, digit + point_place, static_cast<std::size_t>(15 - point_place));
            length += 15 - point_place;
            right_justify_field(text, length, kRealFieldWidth - 5, out);
            std::memset(out + kRealFieldWidth - 5, ' ', 5);
            return;
        }
    }

    // Exponent form: 16 digits, rounded afresh, with the power of the rounded value's first
    // digit (a carry such as 9.9999999999999995e-7 -> 1.000000000000000E-006 moves it).
    const SubnormalsAsTheyAre exact(subnormal);
    const int power = significant_digits(magnitude, 16, digit);
    text[length++] = digit[0];
    text[length++] = '.';
    std::memcpy(text + length, digit + 1, 15);
    length += 15;
    text[length++] = 'E';
    text[length++] = power < 0 ? '-' : '+';
    const int size = power < 0 ? -power : power;  // at most 324
    text[length++] = static_cast<char>('0' + size / 100);
    text[length++] = static_cast<char>('0' + size / 10 % 10);
    text[length++] = static_cast<char>('0' + size % 10);
    right_justify_field(text, length, kRealFieldWidth, out);
}

enum class LastItem { none, text, number };

// The record being built for one output statement.
class RecordBuilder {
public:
    explicit RecordBuilder(RecordOutput& destination) : destination_(destination) {}

    void add_text(std::string_view text) {
        const int length = static_cast<int>(text.size());
        for (;;) {
            const int left = kRecordWidth - used_;
            // The record's leading blank goes before the first text that has room, even
            // when numbers stand before it; a text after a number is set off by one more.
            const bool takes_leading = leading_blank_ && left >= length;
            const int lead = takes_leading && left >= 2 ? 1 : 0;
            const int separator = last_ == LastItem::number && left - lead >= 1 ? 1 : 0;
            if (lead + separator + length <= left) {
                if (takes_leading) leading_blank_ = false;
                put_blanks(lead + separator);
                put(text.data(), length);
                last_ = LastItem::text;
                return;
            }
            if (used_ == 0) break;
            end_record();
        }
        // Longer than a whole record with its leading blank: the text fills the record from
        // column 1 and carries on in the records after it, so that none of it is lost.
        int sent = 0;
        while (length - sent > kRecordWidth - used_) {
            const int part = kRecordWidth - used_;
            put(text.data() + sent, part);
            sent += part;
            end_record();
        }
        put(text.data() + sent, length - sent);
        leading_blank_ = false;
        last_ = LastItem::text;
    }

    void add_integer(std::int32_t value) {
        make_room(kIntegerFieldWidth);
        format_integer_field(value, record_ + used_);
        used_ += kIntegerFieldWidth;
        last_ = LastItem::number;
    }

    void add_real(double value) {
        make_room(kRealFieldWidth);
        format_real_field(value, record_ + used_);
        used_ += kRealFieldWidth;
        last_ = LastItem::number;
    }

    void finish() {
        if (used_ == 0 && leading_blank_) put_blanks(1);
        end_record();
    }

private:
    void make_room(int width) {
        if (kRecordWidth - used_ < width) end_record();
    }
    void put(const char* characters, int count) {
        std::memcpy(record_ + used_, characters, static_cast<std::size_t>(count));
        used_ += count;
    }
    void put_blanks(int count) {
        std::memset(record_ + used_, ' ', static_cast<std::size_t>(count));
        used_ += count;
    }
    void end_record() {
        destination_.write_record(std::string_view(record_, static_cast<std::size_t>(used_)));
        used_ = 0;
        leading_blank_ = true;
        last_ = LastItem::none;
    }

    RecordOutput& destination_;
    char record_[kRecordWidth];
    int used_ = 0;
    bool leading_blank_ = true;
    LastItem last_ = LastItem::none;
};

}  // namespace

void right_justify_field(const char* text, int length, int width, char* out) {
    std::memset(out, ' ', static_cast<std::size_t>(width - length));
    std::memcpy(out + (width - length), text, static_cast<std::size_t>(length));
}

void format_integer_field(std::int32_t value, char* out) {
    char text[kIntegerFieldWidth];
    auto result = std::to_chars(text, text + sizeof text, value);
    right_justify_field(text, static_cast<int>(result.ptr - text), kIntegerFieldWidth, out);
}

void format_real_field(double value, char* out) {
    // Classified by its bits: the run's floating-point mode takes subnormals as zero in
    // comparisons, but they are written as the values they are.
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    const std::uint64_t magnitude = bits & ~kSignBit;
    if ((magnitude & kExponentBits) == kExponentBits) {
        if ((magnitude & kFractionBits) != 0) {
            right_justify_field("NaN", 3, kRealFieldWidth, out);
        } else if ((bits & kSignBit) != 0) {
            right_justify_field("-Infinity", 9, kRealFieldWidth, out);
        } else {
            right_justify_field("Infinity", 8, kRealFieldWidth, out);
        }
    } else if (magnitude == 0) {
        right_justify_field("0.000000000000000E+000", 22, kRealFieldWidth, out);
    } else {
        format_nonzero_real(bits, out);
    }
}

void write_free_format(RecordOutput& destination, std::initializer_list<FreeItem> items) {
    RecordBuilder record(destination);
    for (const FreeItem& item : items) {
        if (const auto* text = std::get_if<std::string_view>(&item)) {
            record.add_text(*text);
        } else if (const auto* integer = std::get_if<std::int32_t>(&item)) {
            record.add_integer(*integer);
        } else {
            record.add_real(std::get<double>(item));
        }
    }
    record.finish();
}

}  // namespace bem2d
