// Games on several threads at once: each object is used by one thread at a
// time, and together they must give exactly what they give one after another.
#include "LoadedModule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace testing_support;

namespace {

constexpr int game_count = 48;
constexpr int thread_count = 8;
constexpr int calls_per_game = 600;

// Picks a plausible move from the state text alone, so that games get far:
// the player's own piece (or none while placing), any place, and sometimes an
// opponent's piece to remove.
std::string choose(const std::string& state, std::mt19937& random) {
    const int player = state[0] - '0';
    const bool placing = state[2 + 2 * player] != '0';
    std::string mine;
    std::string theirs;
    for (int i = 0; i < 24; ++i) {
        const char c = state[6 + i];
        if (c == '0' + player) mine += static_cast<char>('A' + i);
        if (c == '1' - player) theirs += static_cast<char>('A' + i);
    }
    std::string move = " A.";
    if (!placing && !mine.empty()) move[0] = mine[random() % mine.size()];
    move[1] = static_cast<char>('A' + random() % 24);
    if (!theirs.empty() && random() % 2) move[2] = theirs[random() % theirs.size()];
    return move;
}

// Plays one move and returns it with everything that came back. A decided
// game is replaced by a new object, so that objects keep starting and ending.
std::string step(GamePtr& game, std::mt19937& random) {
    const std::string move = choose(game->serialize(), random);
    std::string line = move + " -> ";
    std::int32_t status = -1;
    try {
        const MoveResult r = game->move(move);
        status = r.status;
        line += std::to_string(r.status) + ' ' + r.message;
    } catch (const std::runtime_error& e) {
        line += std::string("throws ") + e.what();
    }
    line += ' ' + std::to_string(game->currentPlayer()) + ' ' + game->serialize();
    if (status == Won || status == Draw) game = make_game();
    return line;
}

// The refusal of a state text, as game_create reports it.
std::string refusal(const std::string& text, std::int32_t players) {
    try {
        make_game(text, players);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(accepted)";
}

// Everything that one game showed, with refused constructions in between.
std::vector<std::string> transcript(int index) {
    const std::string refused[] = {"0 9 9\n", "7 9 9\n........................\n",
                                   "0 9 :\n........................\n",
                                   "0 9 9\n.......................x\n"};
    std::mt19937 random(static_cast<std::uint32_t>(index));
    std::vector<std::string> lines;
    GamePtr game = make_game();
    for (int i = 0; i < calls_per_game; ++i) {
        lines.push_back(step(game, random));
        if (i % 25 == 0) lines.push_back(refusal(refused[random() % 4], 2 + i % 2));
    }
    return lines;
}

} // namespace

TEST(Thread, ConcurrentGamesPlayAsSequentialOnes) {
    std::vector<std::vector<std::string>> sequential;
    for (int g = 0; g < game_count; ++g) sequential.push_back(transcript(g));

    std::vector<std::vector<std::string>> concurrent(game_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t)
        threads.emplace_back([t, &concurrent] {
            for (int g = t; g < game_count; g += thread_count) concurrent[g] = transcript(g);
        });
    for (std::thread& t : threads) t.join();

    for (int g = 0; g < game_count; ++g) EXPECT_EQ(concurrent[g], sequential[g]) << "game " << g;
}

TEST(Thread, InterleavedObjectsOnEachThread) {
    // Every thread holds several live objects and moves them in turn, while
    // the other threads do the same with theirs.
    constexpr int per_thread = 6;
    auto run = [](int t) {
        std::vector<GamePtr> games;
        std::vector<std::string> seen;
        for (int i = 0; i < per_thread; ++i) games.push_back(make_game());
        std::mt19937 random(static_cast<std::uint32_t>(1000 + t));
        for (int round = 0; round < 300; ++round)
            for (GamePtr& game : games) seen.push_back(step(game, random));
        return seen;
    };
    std::vector<std::vector<std::string>> expected;
    for (int t = 0; t < thread_count; ++t) expected.push_back(run(t));

    std::vector<std::vector<std::string>> got(thread_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t)
        threads.emplace_back([t, &got, &run] { got[t] = run(t); });
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < thread_count; ++t) EXPECT_EQ(got[t], expected[t]) << "thread " << t;
}
