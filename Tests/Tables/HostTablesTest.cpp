// The host with the engine's tables, run as a user runs it: --tables, the
// hint, and a won endgame played out by the computer.

#include "HostProcess.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace host_testing;

// X: A, M and X against E, R and S; X to move flies to a double threat.
constexpr const char* threat = "0 0 0\n0...1.......0....11....0\n";

TEST(HostTables, TheHintIsTheTablesMove) {
    const TemporaryDirectory dir;
    write_file(dir.path("threat.state"), threat);
    const Outcome outcome = run_host(
        {"--state", dir.path("threat.state"), "--tables", MORRIS_SMALL_TABLES}, "hint\nquit\n");
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("Engine: endgame tables in '" MORRIS_SMALL_TABLES
                               "': 4 tables, every position of up to 7 pieces on the board\n"),
              std::string::npos)
        << outcome.out;
    // A to O opens two mills at once (O-N-M needs N, C-O-X needs C).
    // The tables know the distance: a win in three plies.
    EXPECT_NE(outcome.out.find("Hint: \"AO.\" (win in 3)\n"), std::string::npos) << outcome.out;
}

// X: I, L and T against A, O, Q and U: the tables hold it for a draw.
TEST(HostTables, TheHintSaysADrawTheTablesKnow) {
    const TemporaryDirectory dir;
    write_file(dir.path("drawn.state"), "0 0 0\n1.......0..0..1.1..01...\n");
    const Outcome outcome = run_host(
        {"--state", dir.path("drawn.state"), "--tables", MORRIS_SMALL_TABLES}, "hint\nquit\n");
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    // Any of the drawing moves: the search picks among them.
    const std::size_t hint = outcome.out.find("Hint: \"");
    ASSERT_NE(hint, std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.out.substr(hint + 10, 9), "\" (draw)\n") << outcome.out;
}

TEST(HostTables, TheComputerWinsInThreePlies) {
    const TemporaryDirectory dir;
    write_file(dir.path("threat.state"), threat);
    const Outcome outcome = run_host({"--state", dir.path("threat.state"), "--tables",
                                      MORRIS_SMALL_TABLES, "--computer", "both"});
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("X plays \"AO.\""), std::string::npos) << outcome.out;
    const std::string end = "X wins: O is down to two pieces.\n";
    ASSERT_GE(outcome.out.size(), end.size());
    EXPECT_EQ(outcome.out.substr(outcome.out.size() - end.size()), end) << outcome.out;
}

} // namespace
