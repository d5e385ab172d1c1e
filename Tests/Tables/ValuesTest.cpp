// The generated values: consistent, in agreement with an exact search under
// the game's repetition rule, and right on positions worked out by hand.

#include "GameRecord.h"
#include "Generator.h"
#include "SmallTables.h"
#include "Successors.h"
#include "Symmetry.h"
#include "TableFile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

namespace {

using namespace morris;
using namespace morris::tables;
using tables_testing::small_set;

Bitboard places_of(const std::string& letters) {
    Bitboard b = 0;
    for (char c : letters) b |= place(c);
    return b;
}

TEST(Values, EveryValueIsTheBestOfItsSuccessors) {
    const TableSet& set = small_set();
    for (const auto& [a, b] :
         {std::pair{3, 3}, std::pair{3, 4}, std::pair{4, 3}, std::pair{4, 4}}) {
        EXPECT_EQ(check_table(set, a, b, set.values(a, b), set.values(b, a), 4), 0u)
            << a << "v" << b;
    }
}

TEST(Values, ACorruptedValueFailsTheCheck) {
    const TableSet& set = small_set();
    std::vector<Entry> values = set.values(3, 4);
    const std::vector<Entry> other = set.values(4, 3);
    const std::uint64_t i = set.index(3, 4).index(places_of("AXM"), places_of("ESRB"));
    values[i] = values[i] == draw_entry ? end_entry(2) : draw_entry;
    EXPECT_GE(check_table(set, 3, 4, values, other, 4), 1u);
}

// No position of the small tables is lost with a capture at hand, so the
// smaller set here is made up: every 3v4 position a win for the player to
// move, in 1 to 15 plies. Each capture of 4v4 then loses, some later
// than every other move, and the generated table must still agree with the
// check, which judges each position by its successors alone.
TEST(Values, ALossThroughTheSlowestCaptureCountsItsPlies) {
    std::string name = (std::filesystem::temp_directory_path() / "morris-made-up-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(name.data()));
    const std::filesystem::path dir = name;
    const TableIndex smaller_index(3, 4);
    std::vector<Entry> made_up(smaller_index.size(), unused_entry);
    for (std::uint64_t i = 0; i < smaller_index.size(); ++i)
        if (smaller_index.canonical(i)) made_up[i] = end_entry(1 + 2 * static_cast<int>(i % 8));
    write_table(dir, 3, 4, made_up, false);
    const TableSet smaller(dir);
    const std::vector<Entry> values = generate_pair(smaller, 4, 4, 4).values[0];
    EXPECT_EQ(check_table(smaller, 4, 4, values, values, 4), 0u);

    // Such losses are there: through a capture, slower than any other move.
    const TableIndex index(4, 4);
    int through_capture = 0;
    for (std::uint64_t i = 0; i < index.size(); ++i) {
        const Value v = decode(values[i]);
        if (values[i] == unused_entry || v.kind != Value::Loss) continue;
        Bitboard mine, theirs;
        index.position(i, mine, theirs);
        int slowest_capture = -1, slowest_other = -1;
        for_each_move(mine, theirs, [&](bool capture, Bitboard moved, Bitboard left) {
            const Value after =
                capture ? *smaller.probe(left, moved) : decode(values[index.index(left, moved)]);
            int& slowest = capture ? slowest_capture : slowest_other;
            slowest = std::max(slowest, after.before().distance);
        });
        through_capture += slowest_capture > slowest_other && slowest_capture == v.distance;
    }
    EXPECT_GT(through_capture, 0);
    std::filesystem::remove_all(dir);
}

// Counted over every position, not over orbits: the figures of a solver
// without symmetry reduction.
TEST(Values, ThreeAgainstThreeOverAllPositions) {
    const TableSet& set = small_set();
    const TableIndex& index = set.index(3, 3);
    const Symmetries& sym = symmetries();
    std::uint64_t wins = 0, losses = 0, draws = 0;
    int longest_loss = 0;
    for (std::uint64_t i = 0; i < index.size(); ++i) {
        if (*set.entry(3, 3, i) == unused_entry) continue;
        Bitboard mine, theirs;
        index.position(i, mine, theirs);
        int stabiliser = 0;
        for (int s = 0; s < symmetry_count; ++s)
            stabiliser += sym.apply(s, mine) == mine && sym.apply(s, theirs) == theirs;
        const std::uint64_t images = symmetry_count / stabiliser;
        const Value v = decode(*set.entry(3, 3, i));
        (v.kind == Value::Win ? wins : v.kind == Value::Loss ? losses : draws) += images;
        if (v.kind == Value::Loss) longest_loss = std::max(longest_loss, v.distance);
    }
    EXPECT_EQ(wins, 2232160u);
    EXPECT_EQ(losses, 455648u);
    EXPECT_EQ(draws, 4112u);
    EXPECT_EQ(longest_loss, 26);
}

struct Known {
    const char* name;
    const char* mine; // the player to move
    const char* theirs;
    Value value;
};

void PrintTo(const Known& k, std::ostream* out) { *out << k.name; }

class KnownPositions : public testing::TestWithParam<Known> {};

TEST_P(KnownPositions, HaveTheirValue) {
    const Known& k = GetParam();
    const Bitboard mine = places_of(k.mine), theirs = places_of(k.theirs);
    const auto v = small_set().probe(mine, theirs);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->kind, k.value.kind);
    EXPECT_EQ(v->distance, k.value.distance);
    // So do its images.
    for (int s = 0; s < symmetry_count; ++s)
        EXPECT_EQ(small_set().probe(symmetries().apply(s, mine), symmetries().apply(s, theirs)), v);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KnownPositions,
    testing::Values(
        // The four outer corners, every neighbour taken.
        Known{"blockade_is_a_loss_in_0", "ACVX", "BJOW", Value::loss(0)},
        // M flies to V, threatening J and W at once.
        Known{"double_threat_with_three_is_a_win_in_3", "AXM", "ESR", Value::win(3)},
        // B completes A-B-C and takes a piece: two are left.
        Known{"mill_against_three_is_a_win_in_1", "ACM", "ESR", Value::win(1)},
        // The opponent's double threat cannot be met: a loss in 2.
        Known{"facing_a_double_threat_is_a_loss_in_2", "ESR", "AVX", Value::loss(2)},
        // Four stuck pieces of the opponent after one step.
        Known{"blocking_the_last_step_is_a_win_in_1", "BJOT", "ACVX", Value::win(1)}),
    [](const testing::TestParamInfo<Known>& info) { return std::string(info.param.name); });

// An exact search on the engine's rules, which the engine tests prove equal
// to the module's, with the repetition draw: whether the player to move can
// force a win within `plies`, and whether every move loses within them.
bool wins_within(const engine::Position& p, engine::History& h, int plies);

bool loses_within(const engine::Position& p, engine::History& h, int plies) {
    engine::MoveList list;
    engine::generate(p, list);
    for (const engine::Move m : list) {
        const engine::Position n = engine::play(p, m);
        const engine::History::Mark mark = h.mark();
        const engine::Outcome o = h.after(n, m);
        const bool lost =
            o == engine::Outcome::Continue && plies > 1 && wins_within(n, h, plies - 1);
        h.undo(mark);
        if (!lost) return false;
    }
    return true; // no move at all, or all of them lose
}

bool wins_within(const engine::Position& p, engine::History& h, int plies) {
    engine::MoveList list;
    engine::generate(p, list);
    for (const engine::Move m : list) {
        const engine::Position n = engine::play(p, m);
        const engine::History::Mark mark = h.mark();
        const engine::Outcome o = h.after(n, m);
        const bool won = o == engine::Outcome::Won || (o == engine::Outcome::Continue &&
                                                       plies > 1 && loses_within(n, h, plies - 1));
        h.undo(mark);
        if (won) return true;
    }
    return false;
}

TEST(Values, AgreeWithAnExactSearchUnderTheRepetitionRule) {
    const TableSet& set = small_set();
    std::mt19937_64 random(11);
    int compared = 0;
    for (const auto& [a, b] :
         {std::pair{3, 3}, std::pair{3, 4}, std::pair{4, 3}, std::pair{4, 4}}) {
        const TableIndex& index = set.index(a, b);
        std::uniform_int_distribution<std::uint64_t> pick(0, index.size() - 1);
        for (int found = 0, tries = 0; found < 40 && tries < 2000000; ++tries) {
            const std::uint64_t i = pick(random);
            const Value v = decode(*set.entry(a, b, i));
            if (*set.entry(a, b, i) == unused_entry || v.kind == Value::Draw || v.distance > 5)
                continue;
            ++found;
            Bitboard mine, theirs;
            index.position(i, mine, theirs);
            engine::Position p;
            p.board[0] = mine;
            p.board[1] = theirs;
            p.unplaced[0] = p.unplaced[1] = 0;
            p.key = p.compute_key();
            engine::History h;
            const std::string where = engine::write_state(p);
            if (v.kind == Value::Win) {
                EXPECT_TRUE(wins_within(p, h, v.distance)) << where;
                if (v.distance > 1) {
                    EXPECT_FALSE(wins_within(p, h, v.distance - 2)) << where;
                }
            } else {
                EXPECT_TRUE(loses_within(p, h, v.distance)) << where;
                if (v.distance > 0) {
                    EXPECT_FALSE(loses_within(p, h, v.distance - 2)) << where;
                }
            }
            ++compared;
        }
    }
    EXPECT_GE(compared, 100);
}

} // namespace
