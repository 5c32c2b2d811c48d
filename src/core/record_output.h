// A destination of text records: one of the output files or the console.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bem2d {

struct CommittedLength;

// Every record that the program writes goes through write_record, which adds the CR LF
// terminator. A file is opened without being emptied; its first record replaces the whole
// earlier contents, so a file that receives no record keeps what an earlier run left.
// Writes are buffered and reach the file when the buffer fills and at commit, the end of each
// phase. Any failure stops the run with a diagnostic naming the destination, and a file is
// never left ending inside a record.
class RecordOutput {
public:
    // Opens (creating it if absent) the named file in the working directory for writing.
    static RecordOutput open_file(const std::string& name);
    // Standard output; every record is passed on at once.
    static RecordOutput console();
    // Records that go nowhere: the solver's status records for a caller that keeps no report
    // (the Python module). It holds nothing for a stop to flush, so it is not registered, and
    // threads that solve side by side may each have one.
    static RecordOutput nowhere();

    RecordOutput(RecordOutput&& other) noexcept;
    RecordOutput& operator=(RecordOutput&&) = delete;
    RecordOutput(const RecordOutput&) = delete;
    ~RecordOutput();

    // Writes the characters of one record followed by CR LF.
    void write_record(std::string_view characters);
    // Ends a phase: its records reach the file, and a signal that stops the run later keeps
    // them. Stops the run when the write fails.
    void commit();
    // Passes everything buffered on to the system; stops the run when that fails.
    void flush();
    // Like flush, but reports failure instead of stopping: used while a run is stopping. A
    // file whose write fails part-way is cut back to its last whole record and takes no more.
    bool try_flush() noexcept;

    const std::string& name() const { return name_; }

private:
    RecordOutput(int fd, std::string name, bool is_console);
    RecordOutput() : name_("nowhere") {}

    int fd_ = -1;
    std::string name_;
    bool is_console_ = false;
    bool replaced_ = false;  // true once the earlier contents have been cut away
    bool failed_ = false;    // true once a write has failed: the file is left as it was cut
    std::int64_t written_ = 0;  // bytes this run has put in the file, whole records only
    CommittedLength* committed_ = nullptr;
    std::vector<char> buffer_;
};

}  // namespace bem2d
