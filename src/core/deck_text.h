// The problem deck as a sequence of records (lines), read once from the beginning.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace bem2d {

// Text of the deck as a message shows it: every byte kept, a control character or DEL as \xNN
// and a backslash doubled, so that a NUL cannot cut the line nor an escape sequence reach the
// terminal. Bytes from 0x80 up (UTF-8 text) stand as they are.
std::string shown_safely(std::string_view text);

class DeckText {
public:
    // Reads the whole file; stops the run when it is missing or unreadable.
    static DeckText open(const std::string& name);
    // A deck held in memory, for tests and benchmarks.
    static DeckText from_string(std::string contents, std::string name = "input.dat");

    // Takes the next record: the text up to the next line feed, without a carriage return
    // standing right before it. Returns false at the end of the deck.
    bool next_record(std::string_view& record);

    // The text not taken yet, and taking `records` whole records, the first `bytes` of it, at
    // once: for a reader that splits the records itself.
    std::string_view rest() const { return std::string_view(contents_).substr(position_); }
    void skip(std::size_t bytes, std::size_t records) {
        position_ += bytes;
        line_number_ += records;
    }

    // Back to the first record, for a reader that looks through the deck ahead of the run.
    void rewind() {
        position_ = 0;
        line_number_ = 0;
        set_context("");
    }

    // 1-based number of the record taken last (0 before the first).
    std::size_t line_number() const { return line_number_; }
    const std::string& name() const { return name_; }

    // What is being read, for diagnostics: "node record 5", set by the deck reader before
    // each record. Kept as a label and a number, so that no text is built unless a read fails.
    void set_context(const char* label, std::size_t number = 0) {
        context_label_ = label;
        context_number_ = number;
    }
    // The context as text ("" when none is set).
    std::string context() const;

private:
    DeckText(std::string contents, std::string name);
    std::string contents_;
    std::string name_;
    std::size_t position_ = 0;
    std::size_t line_number_ = 0;
    const char* context_label_ = "";
    std::size_t context_number_ = 0;
};

}  // namespace bem2d
