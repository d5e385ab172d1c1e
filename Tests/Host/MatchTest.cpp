// The numbers of a match, with an engine whose every game is known: at its
// top level it wins from the first move onwards (whoever reaches 5 wins the
// game of adding to 21); at level 1 it always adds 2 and loses to the top.
#include "HostProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace host_testing;

struct MatchCase {
    std::string name;
    std::vector<std::string> arguments;
    std::string out;
};

void PrintTo(const MatchCase& c, std::ostream* out) { *out << c.name; }

class Matches : public testing::TestWithParam<MatchCase> {};

TEST_P(Matches, GiveTheKnownTally) {
    std::vector<std::string> arguments = {"--module", TWENTY_ONE_MODULE, "--think", "1000"};
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    const Outcome outcome = run_host(arguments);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.out, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Host, Matches,
    testing::Values(
        // Equal sides: the side that starts wins, and the sides take turns
        // at starting. Wilson's interval for 3 of 6 with z = 1.96: centre
        // 0.5, half width 1.96 / 1.640 * sqrt(0.25 / 6 + 3.842 / 144) = 31.2 %.
        MatchCase{"ColoursChange",
                  {"--games", "6"},
                  "6 games, level 2 (first) against level 2 (second): 3 won, 0 drawn, 3 lost\n"
                  "Score of level 2 (first): 50.0 % (95 % confidence: 18.8 % to 81.2 %)\n"},
        MatchCase{"OddGames",
                  {"--games", "3"},
                  "3 games, level 2 (first) against level 2 (second): 2 won, 0 drawn, 1 lost\n"
                  "Score of level 2 (first): 66.7 % (95 % confidence: 20.8 % to 93.9 %)\n"},
        // The stronger side wins with both colours; after the two opening
        // moves at level 1 its own level is back.
        MatchCase{"StrongerSideWinsEveryGame",
                  {"--games", "4", "--level", "2", "--opponent-level", "1"},
                  "4 games, level 2 against level 1: 4 won, 0 drawn, 0 lost\n"
                  "Score of level 2: 100.0 % (95 % confidence: 51.0 % to 100.0 %)\n"},
        // With every move at level 1 the colours alone decide.
        MatchCase{
            "OpeningMovesAtLevelOne",
            {"--games", "4", "--level", "2", "--opponent-level", "1", "--opening-moves", "1000"},
            "4 games, level 2 against level 1: 2 won, 0 drawn, 2 lost\n"
            "Score of level 2: 50.0 % (95 % confidence: 15.0 % to 85.0 %)\n"},
        MatchCase{"NoOpeningMoves",
                  {"--games", "4", "--level", "2", "--opponent-level", "1", "--opening-moves", "0"},
                  "4 games, level 2 against level 1: 4 won, 0 drawn, 0 lost\n"
                  "Score of level 2: 100.0 % (95 % confidence: 51.0 % to 100.0 %)\n"},
        MatchCase{"WeakerSideLosesEveryGame",
                  {"--games", "4", "--level", "1", "--opponent-level", "2"},
                  "4 games, level 1 against level 2: 0 won, 0 drawn, 4 lost\n"
                  "Score of level 1: 0.0 % (95 % confidence: 0.0 % to 49.0 %)\n"},
        MatchCase{"OneGame",
                  {"--games", "1", "--level", "2", "--opponent-level", "1"},
                  "1 games, level 2 against level 1: 1 won, 0 drawn, 0 lost\n"
                  "Score of level 2: 100.0 % (95 % confidence: 20.7 % to 100.0 %)\n"}),
    [](const testing::TestParamInfo<MatchCase>& info) { return info.param.name; });

// Each side has its own settings: an engine without threads refuses only
// the option meant for it, and the message names the option and the engine.
TEST(HostMatch, EachSideHasItsOwnSettings) {
    const Outcome refused =
        run_host({"--module", TWENTY_ONE_MODULE, "--games", "2", "--opponent-engine",
                  TWENTY_ONE_ENGINE, "--opponent-threads", "2"});
    EXPECT_EQ(refused.exit_code, 64);
    EXPECT_EQ(refused.err, "morris: --opponent-threads 2: engine '" TWENTY_ONE_ENGINE
                           "' refuses it: The engine has no setting \"threads\".\n");
    const Outcome outside = run_host({"--opening-moves", "0"});
    EXPECT_EQ(outside.exit_code, 64);
    EXPECT_NE(outside.err.find("are for a match (--games N)"), std::string::npos) << outside.err;
}

// The hint is the engine's best, whatever the computer opponent's level.
TEST(HostHint, PlaysAtFullStrength) {
    for (const char* level : {"1", "2"}) {
        const Outcome outcome = run_host(
            {"--module", TWENTY_ONE_MODULE, "--level", level, "--computer", "bob"}, "hint\nquit\n");
        EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
        EXPECT_NE(outcome.out.find("Hint: \"1\"\n"), std::string::npos) << outcome.out;
    }
}

// Both ends of each range are accepted, one step beyond is refused.
struct RangeCase {
    std::vector<std::string> arguments;
    int exit_code;
};

class OptionRanges : public testing::TestWithParam<RangeCase> {};

TEST_P(OptionRanges, AreCheckedAtBothEnds) {
    std::vector<std::string> arguments = {"--module", TWENTY_ONE_MODULE, "--computer", "Bob"};
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    const Outcome outcome = run_host(arguments, "1\nquit\n");
    EXPECT_EQ(outcome.exit_code, GetParam().exit_code) << outcome.err;
    if (GetParam().exit_code == 0) {
        EXPECT_NE(outcome.out.find("Bob plays \""), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Host, OptionRanges,
    testing::Values(RangeCase{{"--level", "1"}, 0}, RangeCase{{"--level", "2"}, 0},
                    RangeCase{{"--level", "0"}, 64}, RangeCase{{"--level", "3"}, 64},
                    RangeCase{{"--think", "1"}, 0}, RangeCase{{"--think", "3600000"}, 0},
                    RangeCase{{"--think", "0"}, 64}, RangeCase{{"--think", "3600001"}, 64},
                    RangeCase{{"--games", "0"}, 64}, RangeCase{{"--games", "1000001"}, 64}));

} // namespace
