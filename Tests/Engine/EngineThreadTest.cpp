// The engine on several threads, through its factory as a host uses it: legal
// moves, the same forced wins as one thread, a prompt stop from another thread
// and fixed depths that stay deterministic whatever the thread setting.

#include "LoadedEngine.h"
#include "LoadedModule.h"
#include "Tactics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using engine_testing::make_engine;
using testing_support::make_game;
using testing_support::state;

EngineLimits top_level(int time_ms) {
    EngineLimits limits;
    limits.time_ms = time_ms;
    return limits;
}

TEST(Thread, ParallelSearchPlaysLegalMoves) {
    auto engine = make_engine();
    EXPECT_EQ(engine->setOption("threads", "4"), "The top level searches on 4 threads.");
    auto game = make_game();
    std::vector<std::string> moves;
    for (int ply = 0; ply < 60; ++ply) {
        const std::string move = engine->think("", moves, top_level(20), nullptr);
        ASSERT_EQ(move.size(), 3u);
        const MoveResult result = game->move(move);
        ASSERT_NE(result.status, Invalid) << move << ": " << result.message;
        moves.push_back(move);
        if (result.status != Continue) break;
    }
}

class Reported : public EngineProgress {
public:
    void update(const EngineInfo& info) override { mate_in = info.mate_in; }
    int mate_in = 0;
};

TEST(Thread, FindsTheForcedWinsOfOneThread) {
    auto engine = make_engine();
    engine->setOption("threads", "4");
    for (const auto& t : engine_testing::tactics()) {
        const std::string move = engine->think(t.state, {}, top_level(200), nullptr);
        EXPECT_EQ(make_game(t.state)->move(move).status, t.expected_status) << t.name;
        if (t.removes) {
            EXPECT_NE(move[2], '.') << t.name << ": " << move;
        }
    }
    Reported progress;
    const std::string move =
        engine->think(engine_testing::forced_win_in_seven, {}, top_level(2000), &progress);
    EXPECT_EQ(progress.mate_in, 7) << move;
}

// A search given a minute answers soon after stop() with a legal move; a
// stop while nothing thinks changes nothing. The bound is generous for
// loaded machines and sanitizers: the stop is checked every 1024 nodes.
TEST(Thread, StopAnswersAtOnceWithALegalMove) {
    for (const std::string& start : {std::string(), state(0, 0, 0, "ABDEGKQW", "CFHINRTU")}) {
        auto engine = make_engine();
        engine->setOption("threads", "3");
        engine->stop();
        std::string move;
        std::chrono::steady_clock::time_point answered;
        std::thread thinker([&] {
            move = engine->think(start, {}, top_level(60000), nullptr);
            answered = std::chrono::steady_clock::now();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto stopped = std::chrono::steady_clock::now();
        engine->stop();
        thinker.join();
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(answered - stopped).count(),
                  250);
        ASSERT_EQ(move.size(), 3u);
        EXPECT_NE(make_game(start)->move(move).status, Invalid) << move;
    }
}

// At a fixed depth the thread setting does not matter: one thread searches.
TEST(Thread, FixedDepthIsTheSameOnAnyThreadSetting) {
    const std::string start = state(1, 0, 0, "ABDEGKQW", "CFHINRTU");
    auto one = make_engine();
    one->setOption("threads", "1");
    auto many = make_engine();
    many->setOption("threads", "8");
    EngineLimits limits;
    limits.depth = 6;
    const std::string answer = one->think(start, {}, limits, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(many->think(start, {}, limits, nullptr), answer);
}

TEST(Thread, RefusesBadThreadSettings) {
    auto engine = make_engine();
    for (const char* bad : {"", "-1", "x", "2.5", "1025", "99999999999"})
        EXPECT_THROW(engine->setOption("threads", bad), std::invalid_argument) << bad;
    EXPECT_THROW(engine->setOption("colour", "1"), std::invalid_argument);
    EXPECT_NE(engine->setOption("threads", "0"), "");
}

} // namespace
