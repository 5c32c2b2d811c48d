// Runs of the built bem2d that something stops or disturbs: closed standard streams, a console
// whose reader has gone, files past a size limit or on a full disk, signals at a chosen phase,
// two runs in one folder. Each case checks the exit status, the message, and exactly what is
// left in every output file: whole records only, those of the completed phases present.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <sys/syscall.h>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "run_harness.h"

namespace bem2d {
namespace {
using namespace testing_support;
namespace fs = std::filesystem;

const char* const kOutputs[] = {"output.dat", "xy.plt", "phi_boundary.plt", "phi_domain.plt"};
const std::string kEarlier = "earlier run\r\n";

// How the run is started: which standard descriptors it finds closed, where its standard output
// goes, and the limits it inherits.
struct Launch {
    std::vector<int> closed;               // of 0, 1, 2
    bool stdout_to_gone_reader = false;    // a pipe whose read end is already closed
    std::optional<rlim_t> file_size_limit;  // RLIMIT_FSIZE, bytes
    std::optional<rlim_t> data_limit;       // RLIMIT_DATA, bytes
    int threads = 2;                        // OMP_NUM_THREADS: a loaded machine or CI's two cores
    std::string logs;                       // name of the console and message files, if not the folder's
};

struct Outcome {
    int status = -1;  // the exit status, or 128 + the signal that ended the process
    std::string out, err;
    std::map<std::string, std::string> files;
};

class Started {
public:
    Started(const fs::path& folder, const Launch& launch) : folder_(folder) {
        const std::string logs = launch.logs.empty() ? folder.filename().string() : launch.logs;
        out_path_ = (folder.parent_path() / (logs + ".stdout")).string();
        err_path_ = (folder.parent_path() / (logs + ".stderr")).string();
        const std::string folder_text = folder.string();
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            if (std::string_view(*e).substr(0, 16) != "OMP_NUM_THREADS=") environment.push_back(*e);
        }
        environment.push_back("OMP_NUM_THREADS=" + std::to_string(launch.threads));
        std::vector<char*> envp;
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        char* const argv[] = {const_cast<char*>("bem2d"), nullptr};
        int gone_reader[2] = {-1, -1};
        if (launch.stdout_to_gone_reader) {
            if (::pipe(gone_reader) != 0) throw std::runtime_error("pipe failed");
            ::close(gone_reader[0]);  // the reader has gone before the run writes a byte
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls between fork and exec.
            const int in = ::open("/dev/null", O_RDONLY);
            const int out = launch.stdout_to_gone_reader ? gone_reader[1]
                                                         : ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            for (int fd : {in, out, err})
                if (fd > 2) ::close(fd);
            for (int fd : launch.closed) ::close(fd);
            if (launch.file_size_limit) {
                const rlimit limit{*launch.file_size_limit, *launch.file_size_limit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            if (launch.data_limit) {
                const rlimit limit{*launch.data_limit, *launch.data_limit};
                ::setrlimit(RLIMIT_DATA, &limit);
            }
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::signal(SIGPIPE, SIG_DFL);
            if (::chdir(folder_text.c_str()) == 0) ::execve(BEM2D_EXECUTABLE, argv, envp.data());
            ::_exit(127);
        }
        if (gone_reader[1] >= 0) ::close(gone_reader[1]);
    }

    // True once the process has ended (and is then waited for).
    bool ended() {
        if (raw_status_) return true;
        int raw = 0;
        if (::waitpid(pid_, &raw, WNOHANG) == pid_) raw_status_ = raw;
        return raw_status_.has_value();
    }

    // Waits until the named file holds exactly `bytes` bytes: the end of the phase that writes
    // it. False when the run ends first.
    bool wait_for_size(const std::string& name, std::size_t bytes) {
        for (;;) {
            std::error_code ignored;
            if (fs::file_size(folder_ / name, ignored) == bytes) return true;
            if (ended()) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    void send(int signal) { ::kill(pid_, signal); }

    // Sends the signal to one of the run's threads other than the main thread; false when the
    // run has no other thread.
    bool send_to_worker(int signal) {
        std::error_code ignored;
        for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/task", ignored)) {
            const pid_t thread = pid_t(std::stol(task.path().filename().string()));
            if (thread != pid_) return ::syscall(SYS_tgkill, pid_, thread, signal) == 0;
        }
        return false;
    }

    Outcome finish() {
        if (!raw_status_) {
            int raw = 0;
            ::waitpid(pid_, &raw, 0);
            raw_status_ = raw;
        }
        Outcome o;
        o.status = WIFEXITED(*raw_status_) ? WEXITSTATUS(*raw_status_) : 128 + WTERMSIG(*raw_status_);
        o.out = read_file(out_path_);
        o.err = read_file(err_path_);
        for (const char* name : kOutputs) {
            if (fs::exists(folder_ / name)) o.files[name] = read_file(folder_ / name);
        }
        return o;
    }

private:
    fs::path folder_;
    std::string out_path_, err_path_;
    pid_t pid_ = -1;
    std::optional<int> raw_status_;
};

Outcome run_to_end(const fs::path& folder, const Launch& launch = Launch()) { return Started(folder, launch).finish(); }

template <class Set>
Launch launch_with(Set&& set) {
    Launch launch;
    set(launch);
    return launch;
}

// A scratch folder holding the deck, and earlier contents in every output file, so that what
// the run leaves in each can be told from what it found.
fs::path folder_with(const std::string& name, const std::string& deck) {
    const fs::path folder = scratch_folder(name);
    write_file(folder / "input.dat", deck);
    for (const char* output : kOutputs) write_file(folder / output, kEarlier);
    return folder;
}

// The records of a complete run's file with the timing line, the one record that changes from
// run to run, marked.
std::string without_timing(const std::string& contents) {
    std::string kept;
    for (const std::string& record : records_of(contents))
        kept += (record.find("Total CPU time") != std::string::npos ? "<timing>" : record) + "\r\n";
    return kept;
}

// The first `count` records of a file, CR LF included; count < 0 leaves off -count at the end.
std::string first_records(const std::string& contents, long count) {
    const auto records = records_of(contents);
    const long keep = count < 0 ? long(records.size()) + count : count;
    std::string kept;
    for (long k = 0; k < keep; ++k) kept += records[std::size_t(k)] + "\r\n";
    return kept;
}

// The longest run of whole records from the start of the file that fits in `bytes`.
std::string whole_records_within(const std::string& contents, std::size_t bytes) {
    if (contents.size() <= bytes) return contents;
    if (bytes == 0) return "";
    const std::size_t end = contents.rfind('\n', bytes - 1);
    return end == std::string::npos ? "" : contents.substr(0, end + 1);
}

// What a complete run of the deck leaves, from one undisturbed run.
struct Reference {
    std::map<std::string, std::string> files;
    std::string console;
    std::size_t size(const std::string& name) const { return files.at(name).size(); }
};

Reference reference_run(const std::string& name, const std::string& deck, int status = 0) {
    const Outcome o = run_to_end(folder_with(name, deck));
    EXPECT_EQ(o.status, status) << o.err;
    return {o.files, o.out};
}

// The unit square with 8 elements a side and 40 field points: small files that a limit of a
// few kilobytes cuts.
const std::string& small_deck() {
    static const std::string deck = [] {
        std::vector<Point> field;
        for (int k = 0; k < 40; ++k) field.push_back({0.1 + 0.02 * k, 0.3});
        return loop_deck("Small square", unit_square(8), [](std::int32_t, Point mid, Point) {
            return mid.x == 1.0 ? BoundaryCondition{1.0, 1.0} : mid.x == 0.0 ? BoundaryCondition{1.0, 0.0}
                                                                             : BoundaryCondition{2.0, 0.0};
        }, field);
    }();
    return deck;
}

// A disk of 2000 elements and 5000 field points: on two threads the passes with the solve, and
// the interior phase, each take a tenth of a second or more, long enough to send a signal inside.
const std::string& large_deck() {
    static const std::string deck = [] {
        std::vector<Point> field;
        for (int k = 0; k < 5000; ++k) field.push_back({-1.0 + 2.0 * (k % 100) / 100, -1.0 + 2.0 * (k / 100) / 100});
        return loop_deck("Large disk", disk_polygon(2000, 2.0), [](std::int32_t, Point mid, Point) {
            return BoundaryCondition{1.0, mid.x * mid.x - mid.y * mid.y};
        }, field);
    }();
    return deck;
}

void expect_files(const Outcome& o, const std::map<std::string, std::string>& expected) {
    for (const auto& [name, contents] : expected) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(o.files.count(name)) << "missing";
        if (name == "output.dat") {
            EXPECT_EQ(without_timing(o.files.at(name)), without_timing(contents));
        } else {
            EXPECT_EQ(o.files.at(name), contents);
        }
    }
}

TEST(Faults, ClosedStandardDescriptorsInEveryCombination) {
    const Reference ref = reference_run("closed-reference", small_deck());
    const std::string bad_deck = "Bad node\n2 0\nnodes\n1 0 0\n2 1 0\nelements\n1 1 2 1 0\n2 2 3 1 0\n";
    const std::string bad_header = first_records(reference_run("closed-bad-reference", bad_deck, 1).files.at("output.dat"), 4);
    for (int mask = 1; mask < 8; ++mask) {
        std::vector<int> closed;
        std::string name = "closed";
        for (int fd = 0; fd < 3; ++fd) {
            if (mask & (1 << fd)) {
                closed.push_back(fd);
                name += "-" + std::to_string(fd);
            }
        }
        SCOPED_TRACE(name);
        const bool out_closed = mask & 2, err_closed = mask & 4;
        const Outcome o = run_to_end(folder_with(name, small_deck()), launch_with([&](Launch& l) { l.closed = closed; }));
        if (out_closed) {
            // The title went to output.dat; the console's copy of it failed and stopped the run.
            EXPECT_EQ(o.status, 1);
            expect_files(o, {{"output.dat", first_records(ref.files.at("output.dat"), 1)},
                             {"xy.plt", kEarlier}, {"phi_boundary.plt", kEarlier}, {"phi_domain.plt", kEarlier}});
            EXPECT_EQ(o.err, err_closed ? "" : "bem2d: cannot write to standard output: Bad file descriptor\n");
        } else {
            EXPECT_EQ(o.status, 0) << o.err;
            expect_files(o, ref.files);
            EXPECT_EQ(without_timing(o.out), without_timing(ref.console));
            EXPECT_EQ(o.err, "");
        }
        // A refused deck: its diagnostic goes to standard error or nowhere, never into a file.
        const Outcome bad = run_to_end(folder_with(name + "-bad", bad_deck), launch_with([&](Launch& l) { l.closed = closed; }));
        EXPECT_EQ(bad.status, 1);
        expect_files(bad, {{"output.dat", out_closed ? first_records(bad_header, 1) : bad_header},
                           {"xy.plt", kEarlier}, {"phi_boundary.plt", kEarlier}, {"phi_domain.plt", kEarlier}});
        if (!err_closed && !out_closed) {
            EXPECT_NE(bad.err.find("element 2 refers to node 3"), std::string::npos) << bad.err;
        }
    }
}

TEST(Faults, ConsoleWhoseReaderHasGone) {
    const Reference ref = reference_run("gone-reference", small_deck());
    const Outcome o = run_to_end(folder_with("gone-reader", small_deck()), launch_with([](Launch& l) { l.stdout_to_gone_reader = true; }));
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "bem2d: cannot write to standard output: Broken pipe\n");
    expect_files(o, {{"output.dat", first_records(ref.files.at("output.dat"), 1)}, {"xy.plt", kEarlier},
                     {"phi_boundary.plt", kEarlier}, {"phi_domain.plt", kEarlier}});
}

TEST(Faults, FileSizeLimitCutsBackToWholeRecords) {
    const Reference ref = reference_run("limit-reference", small_deck());
    // Limits that fall inside a record of the file that first passes them.
    const std::size_t inside_xy = 20 * 50 + 10;
    const std::size_t inside_domain =
        std::max({ref.size("output.dat"), ref.size("xy.plt"), ref.size("phi_boundary.plt")}) + 5;
    ASSERT_GT(ref.size("xy.plt"), inside_xy);
    ASSERT_GT(ref.size("phi_domain.plt"), inside_domain);
    struct Case {
        const char* name;
        std::size_t limit;
        std::string message;
        std::map<std::string, std::string> files;
    } cases[] = {
        {"limit inside xy.plt", inside_xy, "bem2d: cannot write to xy.plt: File too large\n",
         {{"output.dat", first_records(ref.files.at("output.dat"), 4)},
          {"xy.plt", whole_records_within(ref.files.at("xy.plt"), inside_xy)},
          {"phi_boundary.plt", kEarlier},
          {"phi_domain.plt", kEarlier}}},
        {"limit inside phi_domain.plt", inside_domain, "bem2d: cannot write to phi_domain.plt: File too large\n",
         {{"output.dat", first_records(ref.files.at("output.dat"), -3)},
          {"xy.plt", ref.files.at("xy.plt")},
          {"phi_boundary.plt", ref.files.at("phi_boundary.plt")},
          {"phi_domain.plt", whole_records_within(ref.files.at("phi_domain.plt"), inside_domain)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = run_to_end(folder_with("limit-" + std::to_string(&c - cases), small_deck()),
                                     launch_with([&](Launch& l) { l.file_size_limit = c.limit; }));
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, c.message);
        expect_files(o, c.files);
    }
}

// A full disk: a 128 KiB tmpfs mounted in a mount namespace of its own, which ends with the run.
TEST(Faults, FullDiskKeepsTheRecordsThatFit) {
    std::vector<Point> field;
    for (int k = 0; k < 2500; ++k) field.push_back({0.05 + 0.9 * (k % 50) / 50, 0.05 + 0.9 * (k / 50) / 50});
    const std::string deck = loop_deck("Full disk", unit_square(8), [](std::int32_t, Point mid, Point) {
        return BoundaryCondition{1.0, mid.x};
    }, field);
    const Reference ref = reference_run("disk-reference", deck);
    const fs::path folder = scratch_folder("full-disk");
    write_file(folder / "input.dat", deck);
    fs::create_directories(folder / "mount");
    fs::create_directories(folder / "left");
    // The paths are the test's own scratch folders.
    const std::string probe = "unshare -m sh -c 'mount -t tmpfs -o size=4k bem2d-probe \"$0\"' '" +
                              (folder / "mount").string() + "' 2>/dev/null";
    if (std::system(probe.c_str()) != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root and a private mount namespace)";
    const std::string script =
        "cd '" + folder.string() + "' && unshare -m sh -c '"
        "mount -t tmpfs -o size=128k bem2d-full mount && cp input.dat mount/ && cd mount && "
        "OMP_NUM_THREADS=2 \"$0\" >../stdout 2>../stderr; status=$?; cp *.dat *.plt ../left/; exit $status' '" BEM2D_EXECUTABLE "'";
    const int raw = std::system(script.c_str());
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    EXPECT_EQ(status, 1);
    EXPECT_EQ(read_file(folder / "stderr"), "bem2d: cannot write to phi_domain.plt: No space left on device\n");
    EXPECT_EQ(without_timing(read_file(folder / "left/output.dat")),
              without_timing(first_records(ref.files.at("output.dat"), -3)));
    EXPECT_EQ(read_file(folder / "left/xy.plt"), ref.files.at("xy.plt"));
    EXPECT_EQ(read_file(folder / "left/phi_boundary.plt"), ref.files.at("phi_boundary.plt"));
    // As many records as the disk took, each whole.
    const std::string domain = read_file(folder / "left/phi_domain.plt");
    EXPECT_GT(domain.size(), 0u);
    EXPECT_LT(domain.size(), ref.size("phi_domain.plt"));
    EXPECT_EQ(domain, whole_records_within(ref.files.at("phi_domain.plt"), domain.size()));
}

TEST(Faults, SignalsKeepTheRecordsOfCompletedPhases) {
    const Reference ref = reference_run("signal-reference", large_deck());
    struct Case {
        const char* name;
        int signal;
        const char* after;  // the file whose phase has just been completed
        std::string message;
        std::map<std::string, std::string> files;
        bool to_worker = false;  // sent to a worker thread rather than to the process
    } cases[] = {
        {"SIGINT in the solve", SIGINT, "xy.plt", "bem2d: stopped by SIGINT\n",
         {{"output.dat", first_records(ref.files.at("output.dat"), 4)},
          {"xy.plt", ref.files.at("xy.plt")},
          {"phi_boundary.plt", kEarlier},
          {"phi_domain.plt", kEarlier}}},
        {"SIGHUP in the solve", SIGHUP, "xy.plt", "bem2d: stopped by SIGHUP\n",
         {{"output.dat", first_records(ref.files.at("output.dat"), 4)},
          {"xy.plt", ref.files.at("xy.plt")},
          {"phi_boundary.plt", kEarlier},
          {"phi_domain.plt", kEarlier}}},
        {"SIGTERM in the interior phase", SIGTERM, "phi_boundary.plt", "bem2d: stopped by SIGTERM\n",
         {{"output.dat", first_records(ref.files.at("output.dat"), -3)},
          {"xy.plt", ref.files.at("xy.plt")},
          {"phi_boundary.plt", ref.files.at("phi_boundary.plt")},
          {"phi_domain.plt", kEarlier}}},
        // The workers of the interior phase exist by then; the handler must still do its work on
        // the main thread.
        {"SIGTERM to a worker thread", SIGTERM, "phi_boundary.plt", "bem2d: stopped by SIGTERM\n",
         {{"output.dat", first_records(ref.files.at("output.dat"), -3)},
          {"xy.plt", ref.files.at("xy.plt")},
          {"phi_boundary.plt", ref.files.at("phi_boundary.plt")},
          {"phi_domain.plt", kEarlier}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Started run(folder_with("signal-" + std::to_string(&c - cases), large_deck()), Launch());
        ASSERT_TRUE(run.wait_for_size(c.after, ref.size(c.after))) << "the run ended before the phase";
        // The phase's commit follows its last write by a few instructions; the wait leaves room for
        // a busy machine or a sanitized build to be descheduled between the two.
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        ASSERT_FALSE(run.ended()) << "the run ended before the signal";
        if (c.to_worker) {
            ASSERT_TRUE(run.send_to_worker(c.signal)) << "the run has no worker thread";
        } else {
            run.send(c.signal);
        }
        const Outcome o = run.finish();
        EXPECT_EQ(o.status, 128 + c.signal);
        EXPECT_EQ(o.err, c.message);
        expect_files(o, c.files);
        // The console passes each record on at once: it holds whole records of the run.
        EXPECT_EQ(o.out, whole_records_within(ref.console, o.out.size()));
    }
}

TEST(Faults, OneRunPerFolder) {
    const Reference ref = reference_run("lock-reference", large_deck());
    const fs::path folder = folder_with("lock", large_deck());
    Started first(folder, Launch());
    ASSERT_TRUE(first.wait_for_size("output.dat", first_records(ref.files.at("output.dat"), 4).size()));
    const Outcome second = run_to_end(folder, launch_with([](Launch& l) { l.logs = "lock-second"; }));
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, "bem2d: another run is using this folder\n");
    EXPECT_EQ(second.out, "");
    const Outcome o = first.finish();
    EXPECT_EQ(o.status, 0) << o.err;
    expect_files(o, ref.files);

    // A run killed outright leaves no lock behind.
    Started killed(folder, Launch());
    ASSERT_TRUE(killed.wait_for_size("output.dat", first_records(ref.files.at("output.dat"), 4).size()));
    killed.send(SIGKILL);
    EXPECT_EQ(killed.finish().status, 128 + SIGKILL);
    const Outcome next = run_to_end(folder);
    EXPECT_EQ(next.status, 0) << next.err;
    expect_files(next, ref.files);
}

}  // namespace
}  // namespace bem2d

namespace bem2d {
namespace {

// Bytes of every array of a run of n elements and no field points, from the record's layout:
// the matrix, rhs, the solution, the pivots, and six pair arrays (five of doubles, one of 32-bit integers),
// plus the 64 MiB of working memory and the 96 MiB of solver address space the check adds.
std::size_t address_space_needed(std::size_t n) {
    return 8 * n * n + 8 * n + 8 * n + 4 * n + 5 * 16 * n + 8 * n + (std::size_t(160) << 20);
}

TEST(Faults, MemoryIsCheckedBeforeTheArraysAreTaken) {
#ifdef BEM2D_SANITIZE
    GTEST_SKIP() << "AddressSanitizer maps its shadow memory as data: a data limit cannot be tried under it";
#endif
    // One thread: the parallel run time's start-up under a small limit is not what is tried here.
    const Launch limited = launch_with([](Launch& l) {
        l.data_limit = rlim_t(300) << 20;
        l.threads = 1;
    });
    // The check comes after the deck's counts are read and before any output file is opened:
    // counts alone are enough, and the earlier run's files stay as they were. A deck that the
    // fast path (no matrix) would run is pointed to it.
    const std::regex refusal(
        R"(bem2d: not enough memory: the run needs (\d+) bytes, (\d+) are available)"
        R"((; bem2d --fast forms no matrix and needs about (\d+) bytes: run it with --fast)?\n)");
    std::smatch figures;
    const Outcome refused = run_to_end(folder_with("memory-refused", "Too large\n8000 0\n"), limited);
    EXPECT_EQ(refused.status, 1);
    ASSERT_TRUE(std::regex_match(refused.err, figures, refusal)) << refused.err;
    EXPECT_EQ(std::stoull(figures[1]), address_space_needed(8000));
    EXPECT_TRUE(figures[3].matched) << refused.err;
    for (const auto& [name, contents] : refused.files) EXPECT_EQ(contents, kEarlier) << name;
    const std::size_t available = std::stoull(figures[2]);
    ASSERT_GT(available, address_space_needed(100)) << "the limit leaves too little to try a deck inside it";

    // The largest deck within 1 MiB of what is available runs; one element more than fits is refused.
    std::size_t inside = 100;
    while (address_space_needed(inside + 1) + (std::size_t(1) << 20) <= available) ++inside;
    std::size_t outside = inside;
    while (address_space_needed(outside) <= available) ++outside;
    SCOPED_TRACE("inside " + std::to_string(inside) + " elements, " +
                 std::to_string(available - address_space_needed(inside)) + " bytes to spare");
    const Outcome runs = run_to_end(
        folder_with("memory-inside", loop_deck("Inside", disk_polygon(int(inside), 2.0), [](std::int32_t, Point mid, Point) {
            return BoundaryCondition{1.0, mid.x};
        })),
        limited);
    EXPECT_EQ(runs.status, 0) << runs.err;
    EXPECT_EQ(records_of(runs.files.at("phi_boundary.plt")).size(), inside);
    const Outcome beyond =
        run_to_end(folder_with("memory-outside", "Too large\n" + std::to_string(outside) + " 0\n"), limited);
    EXPECT_EQ(beyond.status, 1);
    EXPECT_TRUE(std::regex_match(beyond.err, refusal)) << beyond.err;
}

}  // namespace
}  // namespace bem2d
