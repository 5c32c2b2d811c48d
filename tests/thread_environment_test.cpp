// The thread environment bem2d sets before its libraries start: the user's settings win, an
// address-space limit gives fewer threads or a message, and no limit makes a run hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "bem/team_sizes.h"
#include "driver/thread_environment.h"
#include "run_harness.h"

namespace bem2d {
namespace {
using namespace testing_support;
using Settings = std::vector<std::pair<std::string, std::string>>;

constexpr std::uint64_t kGiB = 1024 * kMiB;

TEST(ThreadEnvironment, ChoicesFromTheUsersSettingsAndTheLimit) {
    const auto unset = std::optional<std::string>();
    const std::pair<std::string, std::string> passive{"OMP_WAIT_POLICY", kWaitPolicy};
    struct Case {
        const char* name;
        ThreadEnvironmentInputs in;
        Settings settings;
        std::size_t warnings;
        bool error;
    };
    const Case cases[] = {
        {"nothing set, no limit", {unset, unset, unset, unset, 15, std::nullopt, 0, std::nullopt}, {passive}, 0, false},
        {"the user's policy wins", {"active", unset, unset, unset, 15, std::nullopt, 0, std::nullopt}, {}, 0, false},
        {"the user's spin count wins", {unset, "10000", unset, unset, 15, std::nullopt, 0, std::nullopt}, {}, 0, false},
        {"the user's thread counts stand without a limit", {unset, unset, "64", "64", 15, std::nullopt, 0, std::nullopt}, {passive}, 0, false},
        // 2 GiB with 48 MiB in use: one thread and the solve's buffer take 336 MiB, and half
        // of the other 1712 MiB gives five more threads.
        {"2 GiB limit: six threads", {unset, unset, unset, unset, 15, 2 * kGiB, 48 * kMiB, std::nullopt}, {passive, {"OMP_NUM_THREADS", "6"}}, 0, false},
        {"2 GiB limit, two cores", {unset, unset, unset, unset, 2, 2 * kGiB, 48 * kMiB, std::nullopt}, {passive, {"OMP_NUM_THREADS", "2"}}, 0, false},
        {"8 GiB limit: every core", {unset, unset, unset, unset, 15, 8 * kGiB, 48 * kMiB, std::nullopt}, {passive, {"OMP_NUM_THREADS", "15"}}, 0, false},
        {"512 MiB limit: one thread", {unset, unset, unset, unset, 15, 512 * kMiB, 48 * kMiB, std::nullopt}, {passive, {"OMP_NUM_THREADS", "1"}}, 0, false},
        {"a smaller user count stands", {unset, unset, "3", unset, 15, 2 * kGiB, 48 * kMiB, std::nullopt}, {passive}, 0, false},
        {"a larger user count is capped",
         {"passive", unset, "12,2", "12", 15, 2 * kGiB, 48 * kMiB, std::nullopt},
         {{"OMP_NUM_THREADS", "6"}, {"OPENBLAS_NUM_THREADS", "6"}}, 2, false},
        {"a count that is not a number is replaced", {unset, unset, "many", unset, 15, 2 * kGiB, 48 * kMiB, std::nullopt}, {passive, {"OMP_NUM_THREADS", "6"}}, 0, false},
        {"256 MiB: too small to start", {unset, unset, unset, unset, 15, 256 * kMiB, 48 * kMiB, std::nullopt}, {passive}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ThreadEnvironment chosen = choose_thread_environment(c.in);
        EXPECT_EQ(chosen.settings, c.settings);
        EXPECT_EQ(chosen.warnings.size(), c.warnings);
        EXPECT_EQ(!chosen.error.empty(), c.error) << chosen.error;
    }
}

TEST(ThreadEnvironment, IdleThreadsSpinBrieflyOnlyOnAnIdleMachine) {
    const std::pair<std::string, std::string> passive{"OMP_WAIT_POLICY", kWaitPolicy};
    const std::pair<std::string, std::string> short_spin{"GOMP_SPINCOUNT", kIdleSpinCount};
    struct Case {
        const char* name;
        std::optional<MachineLoad> load;
        std::optional<std::string> users_policy;
        Settings settings;
    };
    const Case cases[] = {
        {"an idle machine", MachineLoad{0, 0.3}, std::nullopt, {short_spin}},
        {"the run's own earlier runs in the load average", MachineLoad{0, 5.8}, std::nullopt, {short_spin}},
        {"one other task running", MachineLoad{1, 0.3}, std::nullopt, {passive}},
        {"busy over the last minute", MachineLoad{0, 8.0}, std::nullopt, {passive}},
        {"the load unknown", std::nullopt, std::nullopt, {passive}},
        {"the user's policy wins on an idle machine", MachineLoad{0, 0.0}, "active", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThreadEnvironmentInputs in;
        in.wait_policy = c.users_policy;
        in.cores = 15;
        in.load = c.load;
        EXPECT_EQ(choose_thread_environment(in).settings, c.settings);
    }
}

TEST(ThreadEnvironment, TeamSizesFollowTheWork) {
    struct Case {
        const char* name;
        double work, per_thread;
        int budget, expected;
    };
    const Case cases[] = {
        {"no work", 0, 100, 15, 1},
        {"less than two threads' worth", 199, 100, 15, 1},
        {"two threads' worth", 200, 100, 15, 2},
        {"capped by the budget", 1e9, 100, 15, 15},
        {"a budget of one", 1e9, 100, 1, 1},
        {"a budget below one acts as one", 1e9, 100, 0, 1},
        {"not a number", std::nan(""), 100, 15, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(team_size_for(c.work, c.per_thread, c.budget), c.expected);
    }
    EXPECT_EQ(solve_team_size(32, 15), 1);
    EXPECT_EQ(solve_team_size(4000, 15), 15);
}

// The launcher's settings reach the parallel run time, and the user's win.
TEST(ThreadEnvironment, TheRunTimeStartsWithTheChosenSettings) {
    struct Case {
        const char* name;
        const char* shell_prefix;
        std::vector<std::string> shown;  // lines the run time shows at its start, each one of "a|b"
    };
    const Case cases[] = {
        // The launcher's own choice: a short spin or none, as the machine's load decides.
        {"default: workers spin briefly or not at all", "",
         {std::string("GOMP_SPINCOUNT = '0'|GOMP_SPINCOUNT = '") + kIdleSpinCount + "'"}},
        {"the user's policy and count", "OMP_WAIT_POLICY=active OMP_NUM_THREADS=2",
         {"OMP_WAIT_POLICY = 'ACTIVE'", "OMP_NUM_THREADS = '2'"}},
        {"512 MiB limit: one thread", "ulimit -v 524288;", {"OMP_NUM_THREADS = '1'"}},
    };
    for (const Case& c : cases) {
#ifdef BEM2D_SANITIZE
        // AddressSanitizer's shadow memory does not fit under any address-space limit.
        if (std::string(c.shell_prefix).find("ulimit -v") != std::string::npos) continue;
#endif
        SCOPED_TRACE(c.name);
        const auto folder = scratch_folder("thread-environment");
        // --version is answered by the launcher alone: the run time starts only with a run.
        write_file(folder / "input.dat", "triangle\n3 0\nnodes\n1 0 0\n2 1 0\n3 0 1\nelements\n"
                                         "1 1 2 1 0\n2 2 3 1 0\n3 3 1 1 0\n");
        const RunResult r = run_bem2d_in(folder, std::string(c.shell_prefix) + " OMP_DISPLAY_ENV=verbose", "", "--check");
        EXPECT_EQ(r.status, 0) << r.err;
        for (const std::string& alternatives : c.shown) {
            const std::size_t bar = alternatives.find('|');
            const bool found = r.err.find(alternatives.substr(0, bar)) != std::string::npos ||
                               (bar != std::string::npos && r.err.find(alternatives.substr(bar + 1)) != std::string::npos);
            EXPECT_TRUE(found) << alternatives << "\nin\n" << r.err;
        }
    }
}

// Under any address-space limit a run completes or stops with one message, never hangs
// (OpenBLAS retries a failed map for ever); a small deck runs wherever a run can start. (Fewer
// threads may change the last digits of the results, as OMP_NUM_THREADS does.)
TEST(ThreadEnvironment, AddressSpaceLimitsEndEveryRun) {
#ifdef BEM2D_SANITIZE
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space for its shadow: no run starts under ulimit -v";
#endif
    const std::string deck = loop_deck("disk under a limit", disk_polygon(400, 2.0), [](std::int32_t i, Point mid, Point) {
        return i % 2 ? BoundaryCondition{1.0, mid.x} : BoundaryCondition{2.0, 0.0};
    }, points_in_disk(10, 2.0, 0.8));
    const auto folder = scratch_folder("limits");
    write_file(folder / "input.dat", deck);
    struct Case {
        std::uint64_t mebibytes;
        bool completes;
    };
    for (const Case c : {Case{256, false}, Case{320, false}, Case{512, true}, Case{768, true}, Case{1024, true},
                         Case{1536, true}, Case{2048, true}, Case{3072, true}, Case{4096, true}}) {
        SCOPED_TRACE(std::to_string(c.mebibytes) + " MiB");
        std::filesystem::remove(folder / "phi_boundary.plt");
        const RunResult r = run_bem2d_in(folder, "ulimit -v " + std::to_string(c.mebibytes * 1024) + "; timeout 60");
        ASSERT_NE(r.status, 124) << "the run hung";
        if (c.completes) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(records_of(r.file("phi_boundary.plt")).size(), 400u);
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err.rfind("bem2d: the address-space limit (ulimit -v) of " + std::to_string(c.mebibytes) + " MiB is too small", 0), 0u) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    }
}

// A deck whose arrays leave no room for the solver's buffer stops before the solve. The memory
// check before the arrays are taken keeps room for that buffer, so it is the one that stops
// the run, before any output file is opened; the solver's own check stays behind it as a second guard.
TEST(ThreadEnvironment, NoRoomForTheSolverStopsWithAMessage) {
#ifdef BEM2D_SANITIZE
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space for its shadow: no run starts under ulimit -v";
#endif
    // 2500 elements: 50 MB of matrix; under 360 MiB the libraries, one thread's buffer and the
    // matrix leave less than the solver's 128 MiB.
    const auto folder = scratch_folder("solver-limit");
    write_file(folder / "input.dat", loop_deck("no room for the solver", disk_polygon(2500, 2.0), [](std::int32_t, Point mid, Point) {
        return BoundaryCondition{1.0, mid.x};
    }));
    const RunResult r = run_bem2d_in(folder, "ulimit -v 368640; timeout 60");
    ASSERT_NE(r.status, 124) << "the run hung";
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("bem2d: not enough memory: the run needs "), std::string::npos) << r.err;
    EXPECT_EQ(r.file("output.dat").find("LAPACK direct solver is called"), std::string::npos);
}

}  // namespace
}  // namespace bem2d
