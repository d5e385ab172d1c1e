// The placing phase of a start of three pieces each, solved over the small
// moving tables: against a brute-force minimax that asks the module (loaded
// with dlopen) for every move, against an exhaustive search of the whole
// start on the rules on bitboards, and by its own check.

#include "LoadedModule.h"
#include "SmallTables.h"

#include "MoveGeneration.h"
#include "Placing.h"
#include "ReachCheckpoint.h"
#include "Symmetry.h"
#include "TableSet.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace morris;
using namespace morris::tables;
using tables_testing::small_set;
using tables_testing::small_tables;

constexpr int start = 3;

struct Parsed {
    int side, unplaced[2];
    Bitboard board[2] = {0, 0};
};

// The state text as the module writes it, read here without its help.
Parsed parse(const std::string& state) {
    Parsed p{state[0] - '0', {state[2] - '0', state[4] - '0'}};
    for (int i = 0; i < place_count; ++i)
        if (state[6 + i] != '.') p.board[state[6 + i] - '0'] |= Bitboard{1} << i;
    return p;
}

// The value of `state` for the player to move, by trying every placement and
// every removal on the module: an accepted move that wins is a win in one,
// the moving tables judge once everything is placed. Placing cannot repeat a
// position, so the memo needs no history.
Value module_value(const std::string& state, std::map<std::string, Value>& memo) {
    if (const auto found = memo.find(state); found != memo.end()) return found->second;
    const Parsed p = parse(state);
    Value best = Value::loss(0);
    bool any = false;
    auto game = testing_support::make_game(state);
    for (char to = 'A'; to <= 'X'; ++to) {
        std::string removals = ".";
        for (int i = 0; i < place_count; ++i)
            if (p.board[p.side ^ 1] >> i & 1) removals += static_cast<char>('A' + i);
        for (const char removal : removals) {
            const MoveResult r = game->move(std::string{' ', to, removal});
            if (r.status == Invalid) continue; // the game is as it was
            Value v = Value::win(1);
            if (r.status == Draw) {
                v = Value::draw();
            } else if (r.status == Continue) {
                const std::string next = game->serialize();
                const Parsed n = parse(next);
                if (n.unplaced[0] + n.unplaced[1] == 0) {
                    const auto moving = small_set().probe(n.board[n.side], n.board[n.side ^ 1]);
                    EXPECT_TRUE(moving) << next;
                    v = moving ? moving->before() : Value::draw();
                } else {
                    v = module_value(next, memo).before();
                }
            }
            if (!any || v.better_than(best)) best = v;
            any = true;
            game = testing_support::make_game(state);
        }
    }
    EXPECT_TRUE(any) << state;
    memo[state] = best;
    return best;
}

// What the sector files say of `state`, through the probe.
Value table_value(const std::string& state) {
    static const PlacingTables tables(small_tables());
    const Parsed p = parse(state);
    const auto v = tables.probe(p.board[p.side], p.board[p.side ^ 1], p.unplaced[p.side],
                                p.unplaced[p.side ^ 1]);
    EXPECT_TRUE(v) << state;
    return v ? *v : Value::draw();
}

std::string text(Value v) {
    return v.kind == Value::Draw
               ? "draw"
               : (v.kind == Value::Win ? "win in " : "loss in ") + std::to_string(v.distance);
}

TEST(Placing, TheTablesAgreeWithAMinimaxOverTheModule) {
    // Positions of every layer up to four pieces still to place, reached by
    // random moves from the start, and two made by hand.
    std::vector<std::string> positions = {
        // X closes A-B-C and takes a piece: O is down to two.
        testing_support::state(0, 1, 1, "AB", "JV"),
        // O must block C or lose at once.
        testing_support::state(1, 1, 2, "AB", "X"),
    };
    std::mt19937 random(5);
    for (int layer = 4; layer >= 1; --layer)
        for (int n = 0; n < 4; ++n) {
            auto game = testing_support::make_game(testing_support::state(0, start, start, "", ""));
            for (int placed = 2 * start; placed > layer;) {
                const std::string move{' ', static_cast<char>('A' + random() % 24), '.'};
                if (game->move(move).status == Continue) --placed;
            }
            positions.push_back(game->serialize());
        }
    std::map<std::string, Value> memo;
    int decided = 0;
    for (const std::string& state : positions) {
        const Value expected = module_value(state, memo);
        EXPECT_EQ(text(table_value(state)), text(expected)) << state;
        decided += expected.kind != Value::Draw;
    }
    EXPECT_GT(decided, 0);
}

// The whole start on the rules on bitboards, every position by itself (no
// symmetry), the moving tables at the leaves.
struct Exhaustive {
    struct Key {
        Bitboard board[2];
        int side;
        bool operator==(const Key& k) const {
            return board[0] == k.board[0] && board[1] == k.board[1] && side == k.side;
        }
    };
    struct Hash {
        std::size_t operator()(const Key& k) const {
            return std::hash<std::uint64_t>()(k.board[0] * 0x9E3779B97F4A7C15ull ^ k.board[1] ^
                                              static_cast<std::uint64_t>(k.side) << 60);
        }
    };
    // One map a layer: the board and side fix the unplaced counts within it.
    std::map<int, std::unordered_map<Key, Value, Hash>> seen;

    Value value(const engine::Position& p) {
        const int layer = p.unplaced[0] + p.unplaced[1];
        auto& memo = seen[layer];
        const Key key{{p.board[0], p.board[1]}, p.side};
        if (const auto found = memo.find(key); found != memo.end()) return found->second;
        engine::MoveList list;
        engine::generate(p, list);
        Value best = Value::loss(0);
        for (int k = 0; k < list.size; ++k) {
            const engine::Position n = engine::play(p, list.moves[k]);
            Value v = Value::win(1);
            if (engine::outcome_before_history(n) == engine::Outcome::Continue)
                v = n.all_placed()
                        ? small_set().probe(n.board[n.side], n.board[n.side ^ 1])->before()
                        : value(n).before();
            if (k == 0 || v.better_than(best)) best = v;
        }
        memo[key] = best;
        return best;
    }
};

TEST(Placing, TheStartAndItsCountsAgreeWithAnExhaustiveSearch) {
    Exhaustive search;
    engine::Position p;
    p.unplaced[0] = p.unplaced[1] = start;
    const Value v = search.value(p);
    EXPECT_EQ(text(decode(read_sector(small_tables(), {2 * start, 0, 0})[0])), text(v));

    // Every position the search met is one the forward count reaches, and
    // the other way round.
    const std::vector<LayerReach> reached = reachable(start, 2 * max_pieces, 2);
    ASSERT_EQ(reached.size(), 2u * start);
    for (const LayerReach& r : reached) {
        EXPECT_EQ(r.all, search.seen[r.layer].size()) << "layer " << r.layer;
        EXPECT_LE(r.orbits, r.all);
    }
    // The last layer: two pieces of O against any three of X, nothing taken.
    EXPECT_EQ(reached.back().all, 276u * 1540u);
}

TEST(Placing, EveryValueIsTheBestOfItsSuccessorsAndAChangedOneIsNot) {
    for (const Sector& s : placing_sectors(start, 2 * max_pieces)) {
        const NextLayer next(small_tables(), s);
        std::vector<Entry> values = read_sector(small_tables(), s);
        EXPECT_EQ(check_sector(s, values, next, 2), 0u) << sector_file_name(s);
        for (Entry& e : values)
            if (e != unused_entry) {
                e = e == draw_entry ? end_entry(3) : draw_entry;
                break;
            }
        EXPECT_EQ(check_sector(s, values, next, 2), 1u) << sector_file_name(s);
    }
}

TEST(Placing, ThePrincipalLineOfTheStartIsWonAsTheModuleJudgesIt) {
    const PlacingTables placing(small_tables());
    engine::Position p;
    p.unplaced[0] = p.unplaced[1] = start;
    const auto line = principal_line(placing, small_set(), p);
    ASSERT_TRUE(line);
    const Value v = decode(read_sector(small_tables(), {2 * start, 0, 0})[0]);
    ASSERT_EQ(v.kind, Value::Win);
    ASSERT_EQ(static_cast<int>(line->size()), v.distance);
    auto game = testing_support::make_game(testing_support::state(0, start, start, "", ""));
    for (std::size_t ply = 0; ply < line->size(); ++ply) {
        const MoveResult r = game->move(engine::move_text((*line)[ply]));
        EXPECT_EQ(r.status, ply + 1 == line->size() ? Won : Continue) << ply;
    }
    EXPECT_EQ(game->currentPlayer(), 1); // X made the last move
}

TEST(Placing, TheProbeGivesEveryImageTheSectorsValueAndRefusesOtherCounts) {
    const PlacingTables tables(small_tables());
    const Sector s{2, 2, 2};
    const std::vector<Entry> values = read_sector(small_tables(), s);
    const TableIndex index(s.mover, s.other);
    std::mt19937_64 random(3);
    for (int n = 0; n < 50; ++n) {
        const std::uint64_t i = random() % index.size();
        if (values[i] == unused_entry) continue;
        Bitboard mine, theirs;
        index.position(i, mine, theirs);
        for (int k = 0; k < symmetry_count; ++k)
            EXPECT_EQ(
                tables.probe(symmetries().apply(k, mine), symmetries().apply(k, theirs), 1, 1),
                decode(values[i]));
    }
    const Bitboard two = place('A') | place('B'), other_two = place('J') | place('V');
    EXPECT_TRUE(tables.probe(two, other_two, 1, 1));
    // Counts that no start of turns gives, and a sector not made.
    EXPECT_FALSE(tables.probe(two, other_two, 0, 2));
    EXPECT_FALSE(tables.probe(two, other_two, 2, 2));
    EXPECT_FALSE(tables.probe(two | place('C'), other_two | place('X'), 1, 1));
    EXPECT_FALSE(PlacingTables("/nonexistent/morris").probe(two, other_two, 1, 1));
}

TEST(Placing, ASectorWantsTheTablesItReadsAndKeepsAnExistingFile) {
    std::string name = (std::filesystem::temp_directory_path() / "morris-placing-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(name.data()));
    const std::filesystem::path dir = name;
    // The last layer reads the moving table 3v3, which is not there.
    EXPECT_THROW(NextLayer(dir, Sector{1, 2, 3}), MissingTable);
    const Sector last{2 * start, 0, 0};
    const std::vector<Entry> values{end_entry(5)};
    write_sector(dir, last, values, false, 1);
    EXPECT_THROW(write_sector(dir, last, {draw_entry}, false, 1), TableError);
    EXPECT_EQ(read_sector(dir, last), values);
    write_sector(dir, last, {draw_entry}, true, 1);
    EXPECT_EQ(read_sector(dir, last), std::vector<Entry>{draw_entry});
    // Nothing is left beside the file.
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir / "placing"))
        ++files;
    EXPECT_EQ(files, 1);
    std::filesystem::remove_all(dir);
}

// The forward count of a start of four, kept layer by layer: a run that
// goes on from the checkpoints counts what one run counts, and a
// checkpoint that is damaged, cut short, written for other counts or not a
// file is refused with a message naming it.
TEST(Placing, TheForwardCountGoesOnFromItsCheckpointsAndRefusesABrokenOne) {
    std::string name = (std::filesystem::temp_directory_path() / "morris-reach-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(name.data()));
    const std::filesystem::path dir = name;
    const int four = 4, pieces = 2 * max_pieces;
    auto counts = [](const std::vector<LayerReach>& layers) {
        std::vector<std::array<std::uint64_t, 4>> c;
        for (const LayerReach& r : layers)
            c.push_back({static_cast<std::uint64_t>(r.layer), r.orbits, r.all,
                         static_cast<std::uint64_t>(r.sectors)});
        return c;
    };
    const std::vector<LayerReach> whole = reachable(four, pieces, 2);
    ASSERT_EQ(whole.size(), 8u);

    // Stopped after counting layer 4, then resumed from its bits.
    const std::vector<LayerReach> first = reachable(four, pieces, 2, 4, {}, dir);
    EXPECT_EQ(counts(first), counts(std::vector(whole.begin(), whole.begin() + 5)));
    EXPECT_EQ(lowest_checkpoint(dir, four, pieces, 1), 4);
    const std::vector<LayerReach> resumed = reachable(four, pieces, 2, 1, {}, dir);
    EXPECT_EQ(counts(resumed), counts(whole));
    EXPECT_TRUE(resumed[3].saved);
    EXPECT_FALSE(resumed[4].saved);
    // Nothing is left beside the checkpoints of layers 7 down to 1.
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++files;
    EXPECT_EQ(files, 7);
    // Again from the lowest: layer 1 is counted from its bits alone.
    EXPECT_EQ(counts(reachable(four, pieces, 2, 1, {}, dir)), counts(whole));

    const std::filesystem::path lowest = dir / checkpoint_name(four, pieces, 1);
    std::vector<char> bytes(std::filesystem::file_size(lowest));
    std::ifstream(lowest, std::ios::binary)
        .read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    auto put = [&](const std::filesystem::path& path, const std::vector<char>& data) {
        std::filesystem::remove_all(path);
        std::ofstream(path, std::ios::binary)
            .write(data.data(), static_cast<std::streamsize>(data.size()));
    };
    std::vector<char> flipped = bytes;
    flipped[flipped.size() / 2] ^= 4;
    std::vector<char> other_pieces = bytes;
    other_pieces[16] = 17; // the pieces, which give the same sectors for four each
    const struct {
        const char* what;
        std::vector<char> data;
        const char* message;
    } broken[] = {
        {"cut short", std::vector(bytes.begin(), bytes.end() - 8), "bytes, not the"},
        {"a bit changed", flipped, "its checksum differs"},
        {"for other pieces", other_pieces, "written for another start, pieces or layer"},
        {"empty", {}, "bytes, not the"},
    };
    for (const auto& b : broken) {
        put(lowest, b.data);
        try {
            reachable(four, pieces, 2, 1, {}, dir);
            ADD_FAILURE() << b.what << ": accepted";
        } catch (const TableError& e) {
            EXPECT_NE(std::string(e.what()).find(lowest.string()), std::string::npos) << b.what;
            EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos)
                << b.what << ": " << e.what();
        }
    }
    std::filesystem::remove(lowest);
    std::filesystem::create_directory(lowest);
    EXPECT_THROW(reachable(four, pieces, 2, 1, {}, dir), TableError);
    // Removed, it is counted again from the layer above.
    std::filesystem::remove(lowest);
    EXPECT_EQ(counts(reachable(four, pieces, 2, 1, {}, dir)), counts(whole));
    EXPECT_EQ(std::filesystem::file_size(lowest), bytes.size());
    std::filesystem::remove_all(dir);
}

} // namespace
