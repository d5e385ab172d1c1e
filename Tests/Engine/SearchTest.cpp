// The search pinned down on its own: Zobrist keys kept up move by move, the
// transposition table against plain alpha-beta, forced wins and repetition
// draws scored at their distance. Games are refereed by the module.

#include "Search.h"
#include "GameRecord.h"
#include "LoadedModule.h"
#include "Tactics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace morris::engine;
using testing_support::make_game;

// Random games, captures preferred so that removals come often: the key that
// play() updates equals the key computed afresh, and the key of the module's
// own state text, after every move.
TEST(Search, IncrementalKeysEqualKeysFromScratch) {
    std::mt19937 random(13);
    int captures = 0;
    for (int g = 0; g < 100; ++g) {
        auto game = make_game();
        Position p = read_state("");
        for (int ply = 0; ply < 200; ++ply) {
            MoveList list;
            generate(p, list);
            ASSERT_GT(list.size, 0);
            Move m = list.moves[random() % static_cast<unsigned>(list.size)];
            for (Move c : list)
                if (c.is_capture() && random() % 2) m = c;
            const MoveResult r = game->move(move_text(m));
            ASSERT_NE(r.status, Invalid) << move_text(m) << ": " << r.message;
            captures += m.is_capture();
            p = play(p, m);
            ASSERT_EQ(p.key, p.compute_key()) << "game " << g << " ply " << ply;
            ASSERT_EQ(p.key, read_state(game->serialize()).key) << "game " << g << " ply " << ply;
            if (r.status != Continue) break;
        }
    }
    EXPECT_GT(captures, 500);
}

SearchLimits plain(int depth, bool table) {
    SearchLimits limits;
    limits.depth = depth;
    limits.reductions = false;
    limits.table = table;
    return limits;
}

// While placing, a position's unplaced counts fix its ply, so transpositions
// meet at the same depth: with reductions off, every cut the table makes must
// leave the score of plain alpha-beta unchanged. These stay in the placing
// phase to the end of the quiescence search, or are too shallow to repeat.
TEST(Search, TableKeepsTheScoreOfPlainAlphaBeta) {
    using testing_support::state;
    const struct {
        std::string state;
        int depth;
    } cases[] = {
        {"", 5},
        {state(0, 6, 6, "ABE", "JKV"), 5},
        {state(1, 5, 6, "ABDG", "JKL"), 5},
        {state(0, 5, 5, "ACEGT", "BJOQX"), 5},
        {state(0, 0, 0, "ABDEGKQW", "CFHINRTU"), 3},
        {state(1, 0, 0, "ABCJKLM", "DEFPQRS"), 3},
        {"0 0 0\n00.11.0.1.0.1.0.1...01..\n", 3},
    };
    for (const auto& c : cases) {
        const Position root = read_state(c.state);
        Search with_table, without;
        for (int depth = 1; depth <= c.depth; ++depth) {
            const SearchResult a = with_table.run(root, History(), plain(depth, true));
            const SearchResult b = without.run(root, History(), plain(depth, false));
            EXPECT_EQ(a.score, b.score) << c.state << " depth " << depth;
            EXPECT_EQ(make_game(c.state)->move(move_text(a.best)).status == Invalid, false);
        }
    }
}

// The entries of one search answer the next one's questions under other
// windows: after the root, each of its children is searched with the table
// kept. Placing keeps the depths of the two searches in step, so each child
// must still get its plain alpha-beta score, which a bound read the wrong way
// round would change.
TEST(Search, TableBoundsHoldUnderOtherWindows) {
    using testing_support::state;
    for (const std::string& text :
         {std::string(), state(0, 6, 6, "ABE", "JKV"), state(1, 5, 6, "ABDG", "JKL")}) {
        const Position root = read_state(text);
        constexpr int depth = 5;
        Search kept, without;
        SearchLimits limits = plain(depth, true);
        limits.manage_time = true; // keeps the table from run to run
        kept.run(root, History(), limits);
        MoveList list;
        generate(root, list);
        for (Move m : list) {
            const Position child = play(root, m);
            limits.depth = depth - 1;
            EXPECT_EQ(kept.run(child, History(), limits).score,
                      without.run(child, History(), plain(depth - 1, false)).score)
                << text << " after " << move_text(m);
        }
    }
}

// Keys that fall into one slot: each reads back only its own entry.
TEST(Search, TheTableTellsKeysOfOneSlotApart) {
    TranspositionTable table(4);
    const std::uint64_t a = 0x9E3779B97F4A7C15ull;
    const std::uint64_t b = a ^ (std::uint64_t{1} << 40); // the same low bits
    TableEntry entry;
    entry.score = 123;
    entry.move = 77;
    entry.depth = 5;
    entry.bound = Exact;
    table.store(a, entry);
    TableEntry read;
    EXPECT_FALSE(table.probe(b, read));
    ASSERT_TRUE(table.probe(a, read));
    EXPECT_EQ(read.pack(), entry.pack());
    table.store(b, TableEntry{});
    EXPECT_FALSE(table.probe(a, read));
    EXPECT_TRUE(table.probe(b, read));
}

// A table of a few slots, which every position of the tree shares with many
// others, changes no score of plain alpha-beta either.
TEST(Search, ATinyTableKeepsTheScoreOfPlainAlphaBeta) {
    using testing_support::state;
    const struct {
        std::string state;
        int depth;
    } cases[] = {
        {"", 5},
        {state(0, 6, 6, "ABE", "JKV"), 5},
        {"0 0 0\n00.11.0.1.0.1.0.1...01..\n", 3},
    };
    for (const auto& c : cases) {
        const Position root = read_state(c.state);
        for (int bits : {1, 6}) {
            Search tiny(bits), without;
            const SearchResult a = tiny.run(root, History(), plain(c.depth, true));
            const SearchResult b = without.run(root, History(), plain(c.depth, false));
            EXPECT_EQ(a.score, b.score) << c.state << " with 2^" << bits << " slots";
        }
    }
}

// What earlier searches left in the table does not count: a search to a
// fixed depth gives the move and score of a fresh one after deeper and timed
// searches by the same object.
TEST(Search, AFixedDepthGivesTheSameAnswerAfterOtherSearches) {
    using testing_support::state;
    const struct {
        std::string state;
        int depth;
    } cases[] = {
        {state(1, 0, 0, "ABDEGKQW", "CFHINRTU"), 5},
        {state(0, 4, 4, "ABDEG", "CFHIN"), 3},
        {state(0, 4, 4, "ABDEG", "CFHIN"), 5},
        {state(0, 0, 0, "ABCDEFGH", "JKLMNOPQ"), 4},
    };
    for (const auto& c : cases) {
        const Position root = read_state(c.state);
        SearchLimits limits;
        limits.depth = c.depth;
        const SearchResult fresh = Search().run(root, History(), limits);
        Search used;
        SearchLimits deeper = limits;
        deeper.depth = c.depth + 3;
        used.run(root, History(), deeper);
        SearchLimits timed;
        timed.time_ms = 20;
        timed.manage_time = true;
        used.run(root, History(), timed);
        const SearchResult again = used.run(root, History(), limits);
        EXPECT_EQ(again.score, fresh.score) << c.state << " depth " << c.depth;
        EXPECT_EQ(move_text(again.best), move_text(fresh.best)) << c.state << " depth " << c.depth;
    }
}

// The timed search stops at its deadline even inside an iteration that
// would run on much longer. The bound is loose, many times the budget, so
// that a loaded machine does not fail it.
TEST(Search, ATimedSearchEndsNearItsDeadline) {
    Search search;
    search.set_threads(2);
    SearchLimits limits;
    limits.time_ms = 50;
    limits.manage_time = true;
    limits.whole_budget = true; // no stop between iterations: only the deadline ends it
    auto answer = std::async(std::launch::async,
                             [&] { return search.run(read_state(""), History(), limits); });
    const bool in_time = answer.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    if (!in_time) search.stop();
    const SearchResult r = answer.get();
    EXPECT_TRUE(in_time) << "still searching after 2 s of a 50 ms budget";
    EXPECT_FALSE(r.best.is_none());
    EXPECT_GE(r.depth, 1);
}

// A forced win keeps its distance through the table, however deep the search
// and whichever of its parts are on.
TEST(Search, WinDistancesSurviveTheTable) {
    const Position root = read_state(engine_testing::forced_win_in_seven);
    for (int depth : {7, 8, 10}) {
        for (bool table : {true, false}) {
            Search search;
            SearchLimits limits = plain(depth, table);
            EXPECT_EQ(search.run(root, History(), limits).score, win_score - 7)
                << "depth " << depth << (table ? " with" : " without") << " the table";
            limits.reductions = true;
            EXPECT_EQ(search.run(root, History(), limits).score, win_score - 7)
                << "depth " << depth << (table ? " with" : " without") << " the table, reduced";
        }
    }
}

// O, far behind, steps back into a position of the record: the search finds
// that draw at every depth and scores it 0.
TEST(Search, FindsTheRepetitionThatSavesTheLosingSide) {
    const std::vector<std::string> moves = {" A.", " J.", " B.", " S.", " CJ", " P.", " D.",
                                            " V.", " E.", " X.", " FS", " U.", " G.", " R.",
                                            " HP", " M.", " IR", " N.", "CO.", "VW.", "OC."};
    const Replay game = replay("", moves);
    Search search;
    for (int depth = 1; depth <= 6; ++depth) {
        SearchLimits limits;
        limits.depth = depth;
        const SearchResult r = search.run(game.position, game.history, limits);
        EXPECT_EQ(r.score, 0) << "depth " << depth;
        auto referee = make_game();
        for (const std::string& m : moves) referee->move(m);
        EXPECT_EQ(referee->move(move_text(r.best)).status, Draw) << "depth " << depth;
    }
}

// One ply further in: X's only move lets O, far behind, step back into a
// position of the record, so the draw is O's best reply and X's score is 0.
TEST(Search, FindsTheRepetitionThatSavesTheLosingSideInTheTree) {
    // X shuttles C-O with a mill on A-B-C, O shuttles W-V; the rest is shut in.
    const std::string start = testing_support::state(1, 0, 0, "ABDEFGHIO", "JKLMNW");
    const std::vector<std::string> moves = {"WV.", "OC.", "VW."};
    auto referee = make_game(start);
    for (const std::string& m : moves) ASSERT_EQ(referee->move(m).status, Continue) << m;
    ASSERT_EQ(referee->move("CO.").status, Continue);
    ASSERT_EQ(referee->move("WV.").status, Draw);

    const Replay game = replay(start, moves);
    for (int depth = 2; depth <= 6; ++depth) {
        SearchLimits limits;
        limits.depth = depth;
        Search search;
        const SearchResult r = search.run(game.position, game.history, limits);
        EXPECT_EQ(move_text(r.best), "CO.");
        EXPECT_EQ(r.score, 0) << "depth " << depth;
    }
}

// Forced ends of the moving phase at several distances, found by random
// play and the search and checked by plain alpha-beta: plies to the end,
// positive when the player to move wins.
struct ForcedEnd {
    std::string state;
    int plies;
};

const ForcedEnd forced_ends[] = {
    {"0 0 0\n0.010.1110.00...1....0..\n", 3},  {"0 0 0\n....0.....11101.0.00.000\n", 5},
    {engine_testing::forced_win_in_seven, 7},  {"0 0 0\n000000.01..0.1.11..1....\n", 9},
    {"0 0 0\n......0..111101.0..11.01\n", -4}, {"0 0 0\n01..1101.11.0....10..1..\n", -6},
    {"0 0 0\n0101...1...011101..10.1.\n", -8}, {"1 0 0\n.0...00.1..0000011.0.11.\n", -10},
};

int forced_end_score(int plies) { return plies > 0 ? win_score - plies : -(win_score + plies); }

// From an empty table, with and without it, with and without reductions,
// deep enough and deeper: the score is the distance, as the tree alone
// proves it.
TEST(Search, ForcedEndsScoreTheirDistanceFromAnEmptyTable) {
    for (const ForcedEnd& c : forced_ends) {
        const Position root = read_state(c.state);
        const int plies = std::abs(c.plies);
        for (int depth : {plies, plies + 3}) {
            for (bool table : {true, false}) {
                for (bool reductions : {true, false}) {
                    SearchLimits limits = plain(depth, table);
                    limits.reductions = reductions;
                    Search search;
                    EXPECT_EQ(search.run(root, History(), limits).score, forced_end_score(c.plies))
                        << c.state << "depth " << depth << (table ? ", table" : "")
                        << (reductions ? ", reductions" : "");
                }
            }
        }
    }
}

// The same with the table full of an earlier search of the position, of
// another depth, and of the position one move in: the entries are read at
// other plies than they were written, and a distance stored the wrong way
// round shows.
TEST(Search, ForcedEndsScoreTheirDistanceFromAFullTable) {
    for (const ForcedEnd& c : forced_ends) {
        const Position root = read_state(c.state);
        const int plies = std::abs(c.plies);
        Search search;
        SearchLimits limits;
        limits.manage_time = true; // keeps the table from run to run
        MoveList list;
        generate(root, list);
        for (int depth : {plies + 4, plies, plies + 1}) {
            limits.depth = depth;
            const SearchResult r = search.run(root, History(), limits);
            EXPECT_EQ(r.score, forced_end_score(c.plies)) << c.state << "depth " << depth;
            // The best move leads to a position one ply nearer the end (a
            // forced move there is played without a search, so unscored).
            limits.depth = plies + 2;
            const SearchResult next = search.run(play(root, r.best), History(), limits);
            if (next.depth > 0) {
                EXPECT_EQ(next.score, -forced_end_score(c.plies > 0 ? c.plies - 1 : c.plies + 1))
                    << c.state << "after " << move_text(r.best);
            }
        }
    }
}

// Plays a game from `state` with the search on both sides at `depth`, one
// table kept through the game as the top level keeps it. From the first
// forced end it reports, every report is one ply nearer the end, for the
// side to move, and the module ends the game exactly then, won by the side
// the first report named. Returns that first distance (positive when the
// side then to move wins), or 0 when the game did not end within 60 plies.
int play_out_forced_end(const std::string& state, int depth) {
    auto referee = make_game(state);
    Position p = read_state(state);
    History history;
    Search search(16); // small, so that entries meet other plies
    SearchLimits limits;
    limits.manage_time = true;
    limits.depth = depth;
    int first = 0, end = 0, winner = -1;
    for (int ply = 0; ply < 60; ++ply) {
        const SearchResult r = search.run(p, history, limits);
        EXPECT_FALSE(r.best.is_none()) << state << "ply " << ply;
        if (r.best.is_none()) return 0;
        const int mover = referee->currentPlayer();
        // A forced move is played without a search, so without a score.
        if (r.depth > 0 && first != 0) {
            EXPECT_EQ(r.score, forced_end_score(mover == winner ? end - ply : ply - end))
                << state << "ply " << ply << " of a forced end at ply " << end;
        } else if (r.depth > 0 && std::abs(r.score) >= mate_bound) {
            first = r.score > 0 ? win_score - r.score : -(win_score + r.score);
            end = ply + std::abs(first);
            winner = first > 0 ? mover : mover ^ 1;
        }
        const MoveResult result = referee->move(move_text(r.best));
        EXPECT_NE(result.status, Invalid) << state << move_text(r.best);
        if (result.status != Continue) {
            EXPECT_EQ(result.status, Won) << state;
            EXPECT_EQ(ply + 1, end) << state << "the game did not end when the search said";
            EXPECT_EQ(mover, winner) << state;
            return first;
        }
        p = play(p, r.best);
        history.after(p, r.best);
    }
    ADD_FAILURE() << state << "no end within 60 plies";
    return 0;
}

// Deep enough to see the end from the first move: the winner takes the
// fastest way, the loser the slowest.
TEST(Search, ForcedEndsArePlayedOutInTheirDistance) {
    for (const ForcedEnd& c : forced_ends)
        EXPECT_EQ(play_out_forced_end(c.state, std::abs(c.plies) + 2), c.plies) << c.state;
}

// Games in which the end comes into view at a fixed depth, found by playing
// random positions out: on the way the table holds forced ends written at
// other plies than they are read. Most such games keep their distances even
// with a forced end stored the wrong way round, since the principal line
// takes nothing from the table; in the second the loser then counts its
// loss two plies longer than it is.
TEST(Search, ForcedEndsComingIntoViewArePlayedOut) {
    for (const char* state :
         {"0 0 0\n01..10.1.10...01..1110..\n", "0 0 0\n.0..0.111...0..000.0.0.1\n"})
        EXPECT_NE(play_out_forced_end(state, 7), 0) << state;
}

} // namespace
