// The warnings of a run: lines "bem2d: warning: ..." on standard error, each naming the first
// few elements, nodes or field points concerned, how many in all, and what to do.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace bem2d {

// How many elements, nodes or field points a warning names before it only counts the rest.
inline constexpr std::size_t kFirstFew = 5;

struct Warnings {
    std::FILE* stream = stderr;      // where each line goes as it is made; nullptr keeps it only
    std::vector<std::string> lines;  // every line, without the "bem2d: warning: " prefix
};

// Adds one warning line and writes it, prefixed, to the stream at once.
void warn(Warnings& warnings, const std::string& text);

// "element 7", "elements 3, 7 and 9", "elements 3, 7, 9, 12, 15 and 20 more (25 in all)":
// numbers are 1-based, the first kFirstFew of total are given.
std::string name_first_few(const char* singular, const char* plural, const std::vector<std::int32_t>& first,
                           std::int64_t total);

// Keeps the 1-based number k in first when fewer than kFirstFew are held already; counts it.
struct FirstFew {
    std::vector<std::int32_t> first;
    std::int64_t total = 0;
    void note(std::int32_t number) {
        if (first.size() < kFirstFew) first.push_back(number);
        ++total;
    }
    bool empty() const { return total == 0; }
};

std::string name_first_few(const char* singular, const char* plural, const FirstFew& few);

// A double in the short form of the warnings (%.3g).
std::string short_number(double value);

}  // namespace bem2d
