// Running the built bem2d in a scratch folder, and writing decks for it.
#pragma once

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/record_output.h"
#include "test_problems.h"

namespace bem2d::testing_support {

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary) << contents;
}

// The records of a file, each without its CR LF; a record without one is reported as such.
inline std::vector<std::string> records_of(const std::string& contents) {
    std::vector<std::string> records;
    std::size_t at = 0;
    while (at < contents.size()) {
        std::size_t end = contents.find("\r\n", at);
        if (end == std::string::npos) {
            records.push_back("<no CR LF> " + contents.substr(at));
            break;
        }
        records.push_back(contents.substr(at, end - at));
        at = end + 2;
    }
    return records;
}

// The shortest text that reads back as exactly this double.
inline std::string shortest(double v) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

struct DeckElement {
    int first, second;
    double kind, value;
};

inline std::string deck_of(const std::string& title, const std::vector<Point>& nodes,
                           const std::vector<DeckElement>& elements, const std::vector<Point>& field) {
    std::string d = title + "\n" + std::to_string(elements.size()) + " " + std::to_string(field.size()) + "\nnodes\n";
    for (std::size_t k = 0; k < nodes.size(); ++k)
        d += std::to_string(k + 1) + " " + shortest(nodes[k].x) + " " + shortest(nodes[k].y) + "\n";
    d += "elements\n";
    for (std::size_t k = 0; k < elements.size(); ++k) {
        const DeckElement& e = elements[k];
        d += std::to_string(k + 1) + " " + std::to_string(e.first) + " " + std::to_string(e.second) + " " +
             shortest(e.kind) + " " + shortest(e.value) + "\n";
    }
    if (!field.empty()) {
        d += "field points\n";
        for (std::size_t k = 0; k < field.size(); ++k)
            d += std::to_string(k + 1) + " " + shortest(field[k].x) + " " + shortest(field[k].y) + "\n";
    }
    return d;
}

// A closed loop through the nodes in order, with the conditions that bc_of gives each element.
inline std::string loop_deck(const std::string& title, const std::vector<Point>& nodes, const BcRule& bc_of,
                             const std::vector<Point>& field = {}) {
    const BemProblem p = polygon_problem(nodes, bc_of, {}, {}, MatrixStorage::none);  // only its conditions are read
    std::vector<DeckElement> elements;
    const int n = int(nodes.size());
    for (int i = 0; i < n; ++i) elements.push_back({i + 1, (i + 1) % n + 1, p.bc[2 * i], p.bc[2 * i + 1]});
    return deck_of(title, nodes, elements, field);
}

struct RunResult {
    int status;
    std::string out, err;
    std::string file(const std::string& name) const { return read_file(folder / name); }
    std::filesystem::path folder;
};

// The folder of this test process's scratch folders, removed when the process's tests end.
inline std::filesystem::path scratch_root() {
    return std::filesystem::temp_directory_path() / ("bem2d-test-" + std::to_string(::getpid()));
}

struct ScratchCleanup : ::testing::Environment {
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(scratch_root(), ignored);
    }
};
inline const bool kScratchCleanupRegistered = (::testing::AddGlobalTestEnvironment(new ScratchCleanup), true);

// A fresh scratch folder for one test.
inline std::filesystem::path scratch_folder(const std::string& name) {
    const auto folder = scratch_root() / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// Runs bem2d in the folder with the given arguments; shell_prefix may set limits; stdout_target, when given, is where
// standard output goes instead of a file that is read back ("closed" runs it closed).
inline RunResult run_bem2d_in(const std::filesystem::path& folder, const std::string& shell_prefix = "",
                              const std::string& stdout_target = "", const std::string& arguments = "") {
    const std::string out = stdout_target.empty() ? "../" + folder.filename().string() + ".stdout" : stdout_target;
    const std::string redirect = stdout_target == "closed" ? ">&-" : ">" + out;
    const std::string command = "cd '" + folder.string() + "' && " + shell_prefix + " '" BEM2D_EXECUTABLE "' " + arguments + " " +
                                redirect + " 2>../" + folder.filename().string() + ".stderr";
    const int raw = std::system(command.c_str());
    RunResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    r.folder = folder;
    if (stdout_target.empty()) r.out = read_file(folder.parent_path() / (folder.filename().string() + ".stdout"));
    r.err = read_file(folder.parent_path() / (folder.filename().string() + ".stderr"));
    return r;
}

// The dense passes and the dense solve on the problem, the solver's records in a scratch folder.
inline void solve_densely(BemProblem& p) {
    const auto folder = scratch_folder("dense-solve");
    RecordOutput report = RecordOutput::open_file((folder / "report").string());
    RecordOutput console = RecordOutput::open_file((folder / "console").string());
    assemble_rhs(p);
    assemble_matrix(p);
    solve_boundary_system(p, report, console);
}

// Writes the deck into a fresh scratch folder and runs bem2d there with the given arguments.
inline RunResult run_deck(const std::string& name, const std::string& deck, const std::string& arguments = "") {
    const auto folder = scratch_folder(name);
    write_file(folder / "input.dat", deck);
    return run_bem2d_in(folder, "", "", arguments);
}

}  // namespace bem2d::testing_support
