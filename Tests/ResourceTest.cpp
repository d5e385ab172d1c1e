// Memory over long lives: a game with a long repetition history, thousands of
// refused constructions and many objects at once. Run under a leak checker
// (valgrind or LeakSanitizer), these show that every allocation is released.
#include "LoadedModule.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

// A random place among the 24 place characters of `board` that holds `what`.
char random_place(const std::string& board, char what, std::mt19937& random) {
    std::string places;
    for (int p = 0; p < 24; ++p)
        if (board[p] == what) places += static_cast<char>('A' + p);
    if (places.empty()) throw std::logic_error("no such place on the board");
    return places[random() % places.size()];
}

} // namespace

TEST(Resource, LongGameWithLongHistory) {
    // Three pieces each: both players fly, nobody is ever blocked and nothing
    // is captured, so every new position stays in the history.
    GamePtr game = make_game(state(0, 0, 0, "ABC", "VWX"));
    std::mt19937 random(7);
    std::set<std::string> seen;
    constexpr int moves = 4000;
    for (int i = 0; i < moves; ++i) {
        const std::string text = game->serialize();
        const char mine = text[0];
        std::string move;
        std::string board;
        do {
            board = text.substr(6, 24);
            move = {random_place(board, mine, random), random_place(board, '.', random), '.'};
            board[move[0] - 'A'] = '.';
            board[move[1] - 'A'] = mine;
        } while (seen.count(board));
        seen.insert(board);
        const MoveResult r = game->move(move);
        ASSERT_EQ(r.status, Continue) << "move " << i << ' ' << move << ' ' << r.message;
    }

    // Both step out and back: the fourth move returns to the position that
    // the last move reached, which the history holds.
    const std::string before = game->serialize();
    std::string board = before.substr(6, 24);
    const char first = before[0];
    const char second = first == '0' ? '1' : '0';
    for (;;) {
        const auto pick = [&](char what) { return random_place(board, what, random); };
        const char x = pick(first);
        const char u = pick(second);
        const char y = pick('.');
        const char v = pick('.');
        if (y == v) continue;
        std::string q1 = board;
        q1[x - 'A'] = '.';
        q1[y - 'A'] = first;
        std::string q2 = q1;
        q2[u - 'A'] = '.';
        q2[v - 'A'] = second;
        std::string q3 = q2;
        q3[y - 'A'] = '.';
        q3[x - 'A'] = first;
        if (seen.count(q1) || seen.count(q2) || seen.count(q3)) continue;
        EXPECT_EQ(game->move({x, y, '.'}).status, Continue);
        EXPECT_EQ(game->move({u, v, '.'}).status, Continue);
        EXPECT_EQ(game->move({y, x, '.'}).status, Continue);
        EXPECT_EQ(game->move({v, u, '.'}).status, Draw);
        EXPECT_EQ(game->serialize().substr(6, 24), board);
        break;
    }
}

TEST(Resource, ThousandsOfRefusedConstructions) {
    const std::string good = "0 9 9\n........................\n";
    // Each made by changing characters of the good text: g++ 12 at -O3
    // reports a false -Wrestrict inside "literal" + std::string.
    const auto changed = [&](std::size_t at, char c) {
        std::string text = good;
        text[at] = c;
        return text;
    };
    const std::string bad_place = changed(29, 'x');
    const std::vector<std::string> texts = {
        "0 9 9\n",
        std::string(29, ' '),
        changed(0, '5'),
        changed(2, ':'),
        changed(4, '\xff'),
        bad_place,
        bad_place + std::string(100000, '.'),
        good,
    };
    int refused = 0;
    for (int round = 0; round < 500; ++round) {
        for (const std::string& text : texts) {
            for (int players : {2, 3, -1}) {
                if (text == good && players == 2) continue;
                try {
                    make_game(text, players);
                    ADD_FAILURE() << "accepted " << text.substr(0, 40) << " with " << players
                                  << " players";
                } catch (const std::runtime_error& e) {
                    ASSERT_NE(std::string(e.what()), "");
                    ++refused;
                }
            }
        }
    }
    EXPECT_EQ(refused, 500 * (8 * 3 - 1));
}

TEST(Resource, ManyObjectsAtOnce) {
    std::vector<GamePtr> games;
    for (int i = 0; i < 2000; ++i) {
        games.push_back(make_game());
        games.back()->move({' ', static_cast<char>('A' + i % 24), '.'});
    }
    for (std::size_t i = 0; i < games.size(); i += 2) games[i].reset();
    for (std::size_t i = 1; i < games.size(); i += 2) EXPECT_EQ(games[i]->currentPlayer(), 1);
}
