// The engine library through its factory, as a host uses it: tactics, the
// levels, determinism, the time budget and refused records.

#include "BruteForce.h"
#include "LoadedEngine.h"
#include "LoadedModule.h"
#include "Tactics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using engine_testing::make_engine;
using engine_testing::Tactic;
using testing_support::make_game;
using testing_support::state;

// The state text after `moves` from the start, as the module writes it.
std::string game_after(const std::vector<std::string>& moves) {
    auto game = make_game();
    for (const std::string& m : moves) game->move(m);
    return game->serialize();
}

EngineLimits at_depth(int depth) {
    EngineLimits limits;
    limits.level = 10;
    limits.depth = depth;
    return limits;
}

class Tactics : public testing::TestWithParam<Tactic> {};

TEST_P(Tactics, EngineFindsTheMove) {
    const Tactic& t = GetParam();
    auto engine = make_engine();
    for (int depth : {1, 4}) {
        const std::string move = engine->think(t.state, {}, at_depth(depth), nullptr);
        auto game = make_game(t.state);
        const MoveResult result = game->move(move);
        EXPECT_EQ(result.status, t.expected_status) << move << " at depth " << depth;
        if (t.removes) {
            EXPECT_NE(move[2], '.') << move;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Positions, Tactics, testing::ValuesIn(engine_testing::tactics()),
                         [](const testing::TestParamInfo<Tactic>& info) {
                             return std::string(info.param.name);
                         });

class CountingProgress : public EngineProgress {
public:
    void update(const EngineInfo& info) override {
        ++calls;
        EXPECT_GE(info.depth, deepest);
        deepest = info.depth;
        mate_in = info.mate_in;
    }
    int calls = 0;
    int deepest = 0;
    int mate_in = 0;
};

// A forced win in seven plies, found by the engine, reported, and played out
// against the engine's own best defence.
TEST(Engine, PlaysAForcedWinToTheEnd) {
    const std::string start = engine_testing::forced_win_in_seven;
    auto engine = make_engine();
    auto game = make_game(start);
    std::vector<std::string> moves;
    for (int ply = 0; ply < 7; ++ply) {
        CountingProgress progress;
        const std::string move = engine->think(start, moves, at_depth(8), &progress);
        if (ply == 0) {
            EXPECT_EQ(progress.mate_in, 7);
        }
        ASSERT_EQ(move.size(), 3u);
        const MoveResult result = game->move(move);
        ASSERT_NE(result.status, Invalid) << move;
        moves.push_back(move);
        if (result.status == Won) {
            EXPECT_EQ(moves.size() % 2, 1u) << "X should win";
            return;
        }
    }
    FAIL() << "no win within 7 plies";
}

// The record carries the positions seen since the last capture: O, far
// behind, steps back to the position after the last placement and draws.
// From the bare state text the same move would not repeat anything.
TEST(Engine, ClaimsARepetitionDrawFromTheRecord) {
    const std::vector<std::string> moves = {" A.", " J.", " B.", " S.", " CJ", " P.", " D.",
                                            " V.", " E.", " X.", " FS", " U.", " G.", " R.",
                                            " HP", " M.", " IR", " N.", "CO.", "VW.", "OC."};
    auto engine = make_engine();
    const std::string move = engine->think("", moves, at_depth(4), nullptr);
    auto game = make_game();
    for (const std::string& m : moves) ASSERT_EQ(game->move(m).status, Continue) << m;
    EXPECT_EQ(game->move(move).status, Draw) << move;
    // After the draw nothing is left to play, at any level and limit.
    std::vector<std::string> drawn = moves;
    drawn.push_back(move);
    EngineLimits timed;
    timed.time_ms = 50;
    for (const EngineLimits& limits : {at_depth(4), timed})
        EXPECT_EQ(engine->think("", drawn, limits, nullptr), "");

    const std::string state = game_after(moves);
    EXPECT_NE(engine->think(state, {}, at_depth(4), nullptr), move);
}

// Every level gives legal moves quickly, through whole games against itself.
TEST(Engine, EveryLevelPlaysLegalMoves) {
    auto engine = make_engine();
    for (int level = 1; level <= engine->maxLevel(); ++level) {
        auto game = make_game();
        std::vector<std::string> moves;
        EngineLimits limits;
        limits.level = level;
        limits.time_ms = 10;
        limits.seed = static_cast<std::uint32_t>(level);
        for (int ply = 0; ply < 80; ++ply) {
            const std::string move = engine->think("", moves, limits, nullptr);
            ASSERT_EQ(move.size(), 3u) << "level " << level;
            const MoveResult result = game->move(move);
            ASSERT_NE(result.status, Invalid)
                << "level " << level << ": " << move << ": " << result.message;
            moves.push_back(move);
            if (result.status != Continue) break;
        }
    }
}

TEST(Engine, SameDepthSameMove) {
    const std::string start = state(1, 0, 0, "ABDEGKQW", "CFHINRTU");
    const std::vector<std::string> moves = {"IM.", "KL."};
    auto first = make_engine();
    auto second = make_engine();
    for (int level : {1, 3, 10}) {
        EngineLimits limits = at_depth(5);
        limits.level = level;
        const std::string answer = first->think(start, moves, limits, nullptr);
        first->think("", {}, at_depth(4), nullptr); // something else in between
        EXPECT_EQ(first->think(start, moves, limits, nullptr), answer);
        EXPECT_EQ(second->think(start, moves, limits, nullptr), answer);
    }
}

// The budget is kept, and used: generous bounds, for loaded machines.
TEST(Engine, KeepsTheTimeBudget) {
    auto engine = make_engine();
    for (const std::string& start : {std::string(), state(0, 0, 0, "ABDEGKQW", "CFHINRTU")}) {
        for (int budget : {30, 300}) {
            EngineLimits limits;
            limits.level = engine->maxLevel();
            limits.time_ms = budget;
            CountingProgress progress;
            const auto begin = std::chrono::steady_clock::now();
            const std::string move = engine->think(start, {}, limits, &progress);
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - begin)
                                   .count();
            EXPECT_EQ(move.size(), 3u);
            // A loose bound, for a loaded machine: the figures of how close
            // the answer comes to the budget are the benchmarks'.
            EXPECT_LE(spent, 2 * budget + 250) << "budget " << budget;
            EXPECT_GT(progress.calls, 0);
            EXPECT_GE(progress.deepest, 2);
        }
    }
}

TEST(Engine, AnswersNothingWhenThereIsNothingToPlay) {
    auto engine = make_engine();
    const EngineLimits limits = at_depth(3);
    // The record's last move won the game (O left with two pieces).
    EXPECT_EQ(engine->think(state(0, 0, 0, "ABOS", "GPW"), {"OCG"}, limits, nullptr), "");
    // X has nothing on the board and nothing to place.
    EXPECT_EQ(engine->think(state(0, 0, 0, "", "ABCDE"), {}, limits, nullptr), "");
    // X is down to two pieces: the module would refuse to judge any move.
    EXPECT_EQ(engine->think(state(0, 0, 0, "AB", "DEFG"), {}, limits, nullptr), "");
}

TEST(Engine, RefusesBadRecords) {
    auto engine = make_engine();
    const EngineLimits limits = at_depth(2);
    for (const char* bad :
         {"0 9 9\n", "2 9 9\n........................\n", "0 9 9\n...x....................\n"})
        EXPECT_THROW(engine->think(bad, {}, limits, nullptr), std::invalid_argument) << bad;
    for (const std::vector<std::string>& moves :
         std::vector<std::vector<std::string>>{{"AB."}, {".A.", ".A."}, {".A", ".B."}, {".A.\n"}})
        EXPECT_THROW(engine->think("", moves, limits, nullptr), std::invalid_argument) << moves[0];
    // Lower case and blanks are the module's too.
    EXPECT_NO_THROW(engine->think("", {" a ", ".b."}, limits, nullptr));
}

} // namespace
