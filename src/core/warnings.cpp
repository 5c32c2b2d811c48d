// Writing the warning lines and naming the first few of a list.
#include "core/warnings.h"

namespace bem2d {

// Each warning is kept in the list and, when a stream is set, printed and flushed at once, so it
// is out even if the run ends abruptly later. The other functions only build text.
void warn(Warnings& warnings, const std::string& text) {
    warnings.lines.push_back(text);
    if (warnings.stream) {
        std::fprintf(warnings.stream, "bem2d: warning: %s\n", text.c_str());
        std::fflush(warnings.stream);
    }
}

std::string name_first_few(const char* singular, const char* plural, const std::vector<std::int32_t>& first,
                           std::int64_t total) {
    if (total == 1 && !first.empty()) return std::string(singular) + " " + std::to_string(first[0]);
    std::string text = plural;
    for (std::size_t k = 0; k < first.size(); ++k) {
        const bool last_named = k + 1 == first.size();
        // The last number gets "and" only when the list is complete: 3 and 7 with a total of 2
        // give "3 and 7". With a total of 6 the comma stays, since the tail brings its own: "3, 7
        // and 4 more (6 in all)".
        if (k > 0) text += last_named && std::int64_t(first.size()) == total ? " and" : ",";
        text += ' ';
        text += std::to_string(first[k]);
    }
    const std::int64_t rest = total - std::int64_t(first.size());
    if (rest > 0) text += " and " + std::to_string(rest) + " more (" + std::to_string(total) + " in all)";
    return text;
}

std::string name_first_few(const char* singular, const char* plural, const FirstFew& few) {
    return name_first_few(singular, plural, few.first, few.total);
}

std::string short_number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

}  // namespace bem2d
