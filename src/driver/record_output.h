// A destination of text records: one of the output files or the console.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bem2d {

// Every record that the program writes goes through write_record, which adds the CR LF
// terminator. A file is opened without being emptied; its first record replaces the whole
// earlier contents, so a file that receives no record keeps what an earlier run left.
// Writes are buffered; any failure stops the run with a diagnostic naming the destination.
class RecordOutput {
public:
    // Opens (creating it if absent) the named file in the working directory for writing.
    static RecordOutput open_file(const std::string& name);
    // Standard output; every record is passed on at once.
    static RecordOutput console();

    RecordOutput(RecordOutput&& other) noexcept;
    RecordOutput& operator=(RecordOutput&&) = delete;
    RecordOutput(const RecordOutput&) = delete;
    ~RecordOutput();

    // Writes the characters of one record followed by CR LF.
    void write_record(std::string_view characters);
    // Passes everything buffered on to the system; stops the run when that fails.
    void flush();
    // Like flush, but reports failure instead of stopping: used while a run is stopping.
    bool try_flush() noexcept;

    const std::string& name() const { return name_; }

private:
    RecordOutput(int fd, std::string name, bool is_console);

    int fd_ = -1;
    std::string name_;
    bool is_console_ = false;
    bool replaced_ = false;  // true once the earlier contents have been cut away
    std::vector<char> buffer_;
};

}  // namespace bem2d
