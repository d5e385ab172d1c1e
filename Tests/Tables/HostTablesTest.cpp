// The host with the engine's tables, run as a user runs it: --tables, the
// hint of moving and placing positions, and a won endgame played out by the
// computer.

#include "HostProcess.h"

#include "Placing.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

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
    const std::size_t sectors = morris::tables::sectors_on_disk(MORRIS_SMALL_TABLES).size();
    EXPECT_NE(outcome.out.find("Engine: endgame tables in '" MORRIS_SMALL_TABLES
                               "': 4 tables, every position of up to 7 pieces on the board, and " +
                               std::to_string(sectors) + " sectors of the placing phase\n"),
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

// What the hint says of a value for the player to move.
std::string forecast(const morris::tables::Value& v) {
    using morris::tables::Value;
    return v.kind == Value::Draw ? "(draw)"
                                 : (v.kind == Value::Win ? "(win in " : "(loss in ") +
                                       std::to_string(v.distance) + ")";
}

// The start of three pieces each and a position one placement later: the
// hint gives the placing sectors' value.
TEST(HostTables, TheHintOfAPlacingPositionIsTheSectorsValue) {
    const morris::tables::PlacingTables placing(MORRIS_SMALL_TABLES);
    for (const auto& [state, x, o] :
         {std::tuple{"0 3 3\n........................\n", 0u, 0u},
          std::tuple{"1 2 3\n....0...................\n", 1u << 4, 0u}}) {
        const bool x_moves = state[0] == '0';
        const auto v = x_moves ? placing.probe(x, o, state[2] - '0', state[4] - '0')
                               : placing.probe(o, x, state[4] - '0', state[2] - '0');
        ASSERT_TRUE(v) << state;
        const TemporaryDirectory dir;
        write_file(dir.path("placing.state"), state);
        const Outcome outcome =
            run_host({"--state", dir.path("placing.state"), "--tables", MORRIS_SMALL_TABLES},
                     "hint\nquit\n");
        EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
        const std::size_t hint = outcome.out.find("Hint: \"");
        ASSERT_NE(hint, std::string::npos) << outcome.out;
        EXPECT_EQ(outcome.out.substr(hint + 10, forecast(*v).size() + 3),
                  "\" " + forecast(*v) + "\n")
            << outcome.out;
    }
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
