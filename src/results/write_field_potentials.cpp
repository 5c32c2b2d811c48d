// "phi_domain.plt": fixed records of x, y and the potential, readable by column position.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/floating_point_mode.h"
#include "core/free_format.h"
#include "results/exponent_records.h"
#include "results/results_phases.h"

namespace bem2d {
namespace {
constexpr int kFieldWidth = 18;

void right_justify(const char* text, int length, char* out) { right_justify_field(text, length, kFieldWidth, out); }
}  // namespace

void format_exponent_field(double value, char* out) {
    if (std::isnan(value)) return right_justify("NaN", 3, out);
    if (std::isinf(value)) return std::signbit(value) ? right_justify("-Infinity", 9, out) : right_justify("Infinity", 8, out);

    // Zero, sign and subnormality are told from the bits: under the run's floating-point
    // mode a comparison would take a subnormal coordinate for zero.
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    const std::uint64_t magnitude_bits = bits & ~(std::uint64_t{1} << 63);
    const bool subnormal = magnitude_bits != 0 && (magnitude_bits >> 52) == 0;
    char text[kFieldWidth];
    int length = 0;
    if (magnitude_bits != 0 && std::signbit(value)) text[length++] = '-';  // no sign on −0
    text[length++] = '0';
    text[length++] = '.';
    int exponent = 0;
    if (magnitude_bits == 0) {
        std::memset(text + length, '0', 8);
    } else {
        // d.ddddddde±x: the 8 significant digits, correctly rounded; a carry past the first
        // digit already shows in the exponent.
        char digits[32];
        const SubnormalsAsTheyAre exact(subnormal);
        const auto result = std::to_chars(digits, digits + sizeof digits, std::bit_cast<double>(magnitude_bits),
                                          std::chars_format::scientific, 7);
        text[length] = digits[0];
        std::memcpy(text + length + 1, digits + 2, 7);
        const char* e = std::find(digits, result.ptr, 'e') + 1;
        std::from_chars(e + (*e == '+'), result.ptr, exponent);
        exponent += 1;  // 0.d1d2… rather than d1.d2…
    }
    length += 8;
    const int magnitude = std::abs(exponent);
    if (magnitude < 100) text[length++] = 'E';  // a three-digit exponent takes the letter's place
    text[length++] = exponent < 0 ? '-' : '+';
    if (magnitude >= 100) text[length++] = char('0' + magnitude / 100);
    text[length++] = char('0' + magnitude / 10 % 10);
    text[length++] = char('0' + magnitude % 10);
    right_justify(text, length, out);
}

void write_exponent_records(std::size_t m, std::initializer_list<ExponentColumn> columns, RecordOutput& file) {
    // The records are formatted in parallel, a batch at a time, and written in order: the
    // formatting is nearly all the cost, and a batch bounds the extra memory.
    const std::size_t record_length = 1 + columns.size() * kFieldWidth;
    constexpr std::size_t kBatch = std::size_t{1} << 18;
    std::vector<char> text(std::min(m, kBatch) * record_length);
    for (std::size_t first = 0; first < m; first += kBatch) {
        const std::int64_t count = std::int64_t(std::min(kBatch, m - first));
#pragma omp parallel for schedule(static) if (count >= 8192)
        for (std::int64_t k = 0; k < count; ++k) {
            const std::size_t i = first + std::size_t(k);
            char* record = text.data() + std::size_t(k) * record_length;
            record[0] = ' ';
            char* field = record + 1;
            for (const ExponentColumn& column : columns) {
                format_exponent_field(column.values[i * column.stride], field);
                field += kFieldWidth;
            }
        }
        for (std::int64_t k = 0; k < count; ++k)
            file.write_record(std::string_view(text.data() + std::size_t(k) * record_length, record_length));
    }
}

void write_field_potentials(const BemProblem& p, RecordOutput& file) {
    write_exponent_records(field_point_count(p), {{p.field_xy.data(), 2}, {p.field_xy.data() + 1, 2}, {p.field_phi.data(), 1}},
                           file);
}

}  // namespace bem2d
