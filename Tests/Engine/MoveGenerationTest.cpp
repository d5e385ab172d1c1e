// The engine's moves and outcomes are exactly the module's: for random
// positions of every phase, the set of moves the engine generates equals the
// set of canonical texts that Game::move accepts, with the same statuses.

#include "MoveGeneration.h"
#include "BruteForce.h"
#include "GameRecord.h"
#include "Position.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace morris::engine;
using engine_testing::accepted_moves;

// The status the module reports for an outcome; -1 stands for its exception.
int status_of(Outcome o) {
    switch (o) {
    case Outcome::Continue: return Continue;
    case Outcome::Won: return Won;
    case Outcome::Draw: return Draw;
    case Outcome::Broken: return -1;
    }
    return -2;
}

std::map<std::string, int> engine_moves(const Position& p, const History& history = {}) {
    std::map<std::string, int> result;
    MoveList list;
    generate(p, list);
    for (Move m : list) {
        History h = history;
        const auto [it, fresh] = result.emplace(move_text(m), status_of(h.after(play(p, m), m)));
        EXPECT_TRUE(fresh) << "generated twice: " << it->first;
    }
    EXPECT_EQ(count_moves(p), list.size);
    return result;
}

// A position reached by random play, captures preferred so that many games
// reach the flying phase.
Position random_game_position(std::mt19937& rng) {
    Position p = read_state("");
    History h;
    const int plies = std::uniform_int_distribution<int>(0, 120)(rng);
    for (int i = 0; i < plies; ++i) {
        MoveList list;
        generate(p, list);
        if (list.size == 0) break;
        std::vector<Move> captures;
        for (Move m : list)
            if (m.is_capture()) captures.push_back(m);
        const bool capture = !captures.empty() && rng() % 4 != 0;
        const Move m = capture ? captures[rng() % captures.size()] : list.moves[rng() % list.size];
        const Position next = play(p, m);
        if (h.after(next, m) != Outcome::Continue) break;
        p = next;
    }
    return p;
}

// Any position a state text can hold with at most nine pieces a player.
Position random_board(std::mt19937& rng) {
    Position p;
    std::vector<int> places(morris::place_count);
    for (int i = 0; i < morris::place_count; ++i) places[i] = i;
    std::shuffle(places.begin(), places.end(), rng);
    const int on0 = static_cast<int>(rng() % 10), on1 = static_cast<int>(rng() % 10);
    for (int i = 0; i < on0; ++i) p.board[0] |= bit(places[i]);
    for (int i = 0; i < on1; ++i) p.board[1] |= bit(places[on0 + i]);
    // Placing and moving phases both, and either player in either.
    p.unplaced[0] = rng() % 2 ? 0 : static_cast<int>(rng() % (10 - on0));
    p.unplaced[1] = rng() % 2 ? 0 : static_cast<int>(rng() % (10 - on1));
    p.side = static_cast<int>(rng() % 2);
    p.key = p.compute_key();
    return p;
}

// The opponent's pieces all in complete mills, the mover one step from a mill.
Position all_in_mills(std::mt19937& rng) {
    for (;;) {
        Position p;
        const int o = static_cast<int>(rng() % 2), s = o ^ 1;
        p.side = s;
        const int mill_count = 1 + static_cast<int>(rng() % 2);
        for (int i = 0; i < mill_count; ++i)
            p.board[o] |= morris::mills[rng() % morris::mills.size()];
        for (int i = 0; i < 5; ++i) {
            const morris::Bitboard m = morris::mills[rng() % morris::mills.size()];
            if (!(m & p.board[o]) && i < 2) p.board[s] |= m & ~(m & (0 - m)); // two of its three
            const int extra = static_cast<int>(rng() % morris::place_count);
            if (!(p.occupied() & bit(extra))) p.board[s] |= bit(extra);
        }
        if (std::popcount(p.board[s]) > 9 || std::popcount(p.board[o]) > 9) continue;
        p.unplaced[s] = rng() % 2 ? 0 : static_cast<int>(rng() % (10 - std::popcount(p.board[s])));
        p.key = p.compute_key();
        return p;
    }
}

struct Coverage {
    int placing = 0, moving = 0, flying = 0, mills = 0, all_protected = 0, won = 0, broken = 0;
};

void compare(const Position& p, Coverage& seen) {
    const std::string state = write_state(p);
    const auto expected = accepted_moves(state);
    const auto actual = engine_moves(p);
    ASSERT_EQ(expected, actual) << "position:\n" << state;

    const int s = p.side;
    seen.placing += p.placing(s);
    seen.moving += !p.placing(s) && !p.flying(s);
    seen.flying += p.flying(s) && p.board[s] != 0;
    bool capture = false, protected_capture = false;
    for (const auto& [text, status] : actual) {
        capture |= text[2] != '.';
        protected_capture |=
            text[2] != '.' && (protected_places(p.board[s ^ 1]) & bit(text[2] - 'A'));
        seen.won += status == Won;
        seen.broken += status == -1;
    }
    seen.mills += capture;
    seen.all_protected += protected_capture;
}

TEST(MoveGeneration, EqualsTheModuleOnRandomGamePositions) {
    std::mt19937 rng(1);
    Coverage seen;
    for (int i = 0; i < 300; ++i) compare(random_game_position(rng), seen);
    EXPECT_GT(seen.placing, 0);
    EXPECT_GT(seen.moving, 0);
    EXPECT_GT(seen.flying, 0);
    EXPECT_GT(seen.mills, 0);
    EXPECT_GT(seen.won, 0);
}

TEST(MoveGeneration, EqualsTheModuleOnRandomBoards) {
    std::mt19937 rng(2);
    Coverage seen;
    for (int i = 0; i < 400; ++i) compare(random_board(rng), seen);
    EXPECT_GT(seen.placing, 0);
    EXPECT_GT(seen.moving, 0);
    EXPECT_GT(seen.flying, 0);
    EXPECT_GT(seen.mills, 0);
    EXPECT_GT(seen.won, 0);
    EXPECT_GT(seen.broken, 0); // a player with two pieces in all moving
}

TEST(MoveGeneration, EqualsTheModuleWhenAllOpponentPiecesStandInMills) {
    std::mt19937 rng(3);
    Coverage seen;
    for (int i = 0; i < 150; ++i) compare(all_in_mills(rng), seen);
    EXPECT_GT(seen.all_protected, 10);
}

TEST(MoveGeneration, HandPickedPositions) {
    Coverage seen;
    for (const char* state : {
             "0 9 9\n........................\n", // the start
             "0 0 0\n........................\n", // nothing at all to move
             "1 0 0\n000.....................\n", // a player without pieces
             "0 0 0\n0000.0.00.0000.000000000\n", // no free place but one
             "0 3 0\n0.0.0.0.0.0.0.0.1.1.1.1.\n", // placing beside a moving player
         })
        compare(read_state(state), seen);
}

// The quick test of the quiescence search, "can close a mill", says yes
// exactly when some generated move closes one: placing, stepping and flying.
TEST(MoveGeneration, CanCloseAMillExactlyWhenAGeneratedMoveDoes) {
    std::mt19937 rng(5);
    int closing[2] = {0, 0}; // [flying]
    for (int i = 0; i < 20000; ++i) {
        const Position p = i % 4 ? random_board(rng) : random_game_position(rng);
        MoveList list;
        generate(p, list);
        bool closes = false;
        for (Move m : list) closes |= closes_mill(play(p, m).board[p.side], m.to);
        ASSERT_EQ(can_close_mill(p), closes) << write_state(p);
        closing[p.flying(p.side)] += closes;
    }
    EXPECT_GT(closing[0], 100);
    EXPECT_GT(closing[1], 100);
}

// Random games played on both sides at once: every status, the state text
// and, now and then, the whole move set agree, through long games with
// repetition draws.
TEST(MoveGeneration, RandomGamesAgreeWithTheModule) {
    std::mt19937 rng(4);
    int draws = 0, wins = 0;
    for (int game = 0; game < 120; ++game) {
        auto module = testing_support::make_game();
        Position p = read_state("");
        History h;
        Move last[2] = {Move::none(), Move::none()};
        for (int ply = 0; ply < 400; ++ply) {
            MoveList list;
            generate(p, list);
            ASSERT_GT(list.size, 0);
            Move m = list.moves[rng() % list.size];
            if (rng() % 2)
                for (Move candidate : list)
                    if (candidate.is_capture()) m = candidate;
            // Stepping back and forth makes repetitions happen.
            const Move back{last[p.side].to, last[p.side].from, no_place};
            if (!last[p.side].is_none() && rng() % 3 == 0)
                for (Move candidate : list)
                    if (candidate == back) m = back;
            last[p.side] = m;
            if (ply % 37 == 0) {
                const auto expected = accepted_moves(module->serialize());
                ASSERT_EQ(expected, engine_moves(p)) << module->serialize();
            }
            const int status = module->move(move_text(m)).status;
            p = play(p, m);
            ASSERT_EQ(status, status_of(h.after(p, m))) << "game " << game << " ply " << ply;
            ASSERT_EQ(module->serialize(), write_state(p));
            if (status != Continue) {
                draws += status == Draw;
                wins += status == Won;
                break;
            }
        }
    }
    EXPECT_GT(draws, 5);
    EXPECT_GT(wins, 5);
}

} // namespace
