// The engine library with tables, through dlopen as a host uses it, and the
// module as referee of every move it makes.

#include "LoadedEngine.h"
#include "LoadedModule.h"
#include "SmallTables.h"

#include "GameRecord.h"
#include "Index.h"
#include "MoveGeneration.h"
#include "Placing.h"
#include "RootMove.h"
#include "Search.h"
#include "TableSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace morris;
using namespace morris::tables;
using engine_testing::make_engine;
using testing_support::make_game;

EngineLimits top(int depth = 2) {
    EngineLimits limits;
    limits.level = 10;
    limits.depth = depth;
    return limits;
}

engine_testing::EnginePtr engine_with_tables() {
    auto engine = make_engine();
    engine->setOption("tables", tables_testing::small_tables().string());
    return engine;
}

std::string state_of(int side, Bitboard zeros, Bitboard ones) {
    engine::Position p;
    p.board[0] = zeros;
    p.board[1] = ones;
    p.unplaced[0] = p.unplaced[1] = 0;
    p.side = side;
    return engine::write_state(p);
}

struct LastInfo : EngineProgress {
    EngineInfo info;
    void update(const EngineInfo& i) override { info = i; }
};

TEST(EngineTables, TheOptionNamesWhatItOpenedAndRefusesBadDirectories) {
    auto engine = make_engine();
    EXPECT_EQ(engine->setOption("tables", tables_testing::small_tables().string()),
              "endgame tables in '" + tables_testing::small_tables().string() +
                  "': 4 tables, every position of up to 7 pieces on the board, and " +
                  std::to_string(sectors_on_disk(tables_testing::small_tables()).size()) +
                  " sectors of the placing phase");
    EXPECT_THROW(engine->setOption("tables", "/nonexistent/morris"), std::invalid_argument);
    EXPECT_THROW(engine->setOption("tables", "/dev/null"), std::invalid_argument);
    EXPECT_EQ(engine->setOption("tables", ""), "no endgame tables");
    EXPECT_THROW(engine->setOption("threads!", "1"), std::invalid_argument);
}

TEST(EngineTables, ReportsTheWinAndPlaysIt) {
    auto engine = engine_with_tables();
    // M flies to V or O: a double threat, a win in three plies.
    const std::string start = testing_support::state(0, 0, 0, "AXM", "ESR");
    LastInfo progress;
    std::vector<std::string> moves;
    auto game = make_game(start);
    for (int ply = 1; ply <= 3; ++ply) {
        const std::string move = engine->think(start, moves, top(), &progress);
        if (ply == 1) {
            EXPECT_EQ(progress.info.mate_in, 3);
            EXPECT_TRUE(progress.info.tables);
        }
        const MoveResult r = game->move(move);
        moves.push_back(move);
        if (ply < 3) {
            ASSERT_EQ(r.status, MoveStatus::Continue) << move;
        } else {
            EXPECT_EQ(r.status, MoveStatus::Won) << move;
        }
    }
}

// A table cut off under the engine: the engine says so once and goes on
// playing legal moves by search.
TEST(EngineTables, ATableCutOffWhileInUseIsGivenUp) {
    std::string name =
        (std::filesystem::temp_directory_path() / "morris-engine-tables-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(name.data()));
    const std::filesystem::path dir = name;
    for (const char* table : {"3v3.mtb", "3v4.mtb", "4v3.mtb"})
        std::filesystem::copy_file(tables_testing::small_tables() / table, dir / table);
    auto engine = make_engine();
    engine->setOption("tables", dir.string());
    ASSERT_EQ(::truncate((dir / "3v3.mtb").c_str(), 0), 0);
    const std::string start = testing_support::state(0, 0, 0, "AXM", "ESR");
    testing::internal::CaptureStderr();
    for (int twice = 0; twice < 2; ++twice) {
        const std::string move = engine->think(start, {}, top(), nullptr);
        EXPECT_NE(make_game(start)->move(move).status, MoveStatus::Invalid) << move;
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("3v3.mtb' was cut off"), std::string::npos) << said;
    std::filesystem::remove_all(dir);
}

// The tables' value of the state reached after `moves` (the player to move
// has everything on the board).
Value value_after(const std::string& start, const std::vector<std::string>& moves) {
    const engine::Replay r = engine::replay(start, moves);
    const engine::Position& p = r.position;
    return *tables_testing::small_set().probe(p.board[p.side], p.board[p.side ^ 1]);
}

// A position of 3 against 3 with X to move whose value is `wanted`, with a
// line of four quiet moves (X out, O out, X back, O back) that leaves the
// board as it was; empty when there is none.
struct RoundTrip {
    std::string state;
    std::vector<std::string> line;
    engine::Move out; // X's first move: repeating it repeats a board
};

RoundTrip
find_round_trip(const std::function<bool(Value, const engine::Position&, engine::Move)>& wanted) {
    const TableSet& set = tables_testing::small_set();
    const TableIndex& index = set.index(3, 3);
    for (std::uint64_t i = 0; i < index.size(); ++i) {
        if (*set.entry(3, 3, i) == unused_entry) continue;
        const Value v = decode(*set.entry(3, 3, i));
        Bitboard mine, theirs;
        index.position(i, mine, theirs);
        const engine::Position p = engine::read_state(state_of(0, mine, theirs));
        engine::MoveList mine_moves;
        engine::generate(p, mine_moves);
        for (const engine::Move m : mine_moves) {
            if (m.is_capture() || !wanted(v, p, m)) continue;
            const engine::Position q = engine::play(p, m);
            engine::MoveList replies;
            engine::generate(q, replies);
            for (const engine::Move o : replies) {
                if (o.is_capture()) continue;
                const std::vector<std::string> moves = {
                    engine::move_text(m), engine::move_text(o),
                    engine::move_text({m.to, m.from, engine::no_place}),
                    engine::move_text({o.to, o.from, engine::no_place})};
                try {
                    if (engine::replay(engine::write_state(p), moves).last !=
                        engine::Outcome::Continue)
                        continue;
                } catch (const std::invalid_argument&) {
                    continue;
                }
                return {engine::write_state(p), moves, m};
            }
        }
    }
    return {};
}

TEST(EngineTables, AWonPositionIsWonByAMoveThatDoesNotRepeat) {
    // X's fastest win would repeat the board of X's first move; another
    // move wins without repeating.
    const TableSet& set = tables_testing::small_set();
    auto after = [&](const engine::Position& p, engine::Move m) {
        const engine::Position n = engine::play(p, m);
        return set.probe(n.board[n.side], n.board[n.side ^ 1])->before();
    };
    const RoundTrip trip = find_round_trip([&](Value v, const engine::Position& p, engine::Move m) {
        if (v.kind != Value::Win || v.distance < 3 || !(after(p, m) == v)) return false;
        engine::MoveList list;
        engine::generate(p, list);
        int wins = 0;
        for (const engine::Move other : list)
            wins += !other.is_capture() && after(p, other).kind == Value::Win;
        return wins >= 2;
    });
    ASSERT_FALSE(trip.state.empty());
    auto engine = engine_with_tables();
    const std::string move = engine->think(trip.state, trip.line, top(), nullptr);
    EXPECT_NE(move, engine::move_text(trip.out)) << "that move repeats";
    auto game = make_game(trip.state);
    for (const std::string& m : trip.line)
        ASSERT_EQ(game->move(m).status, MoveStatus::Continue) << m;
    EXPECT_EQ(game->move(move).status, MoveStatus::Continue) << move << " from\n" << trip.state;
    const engine::Position p = engine::read_state(trip.state);
    const engine::Move chosen = engine::find_move(p, move);
    EXPECT_EQ(after(p, chosen).kind, Value::Win) << move;
}

TEST(EngineTables, AWonPositionIsNotWonByAMoveThatLetsTheOpponentRepeat) {
    // O wins by flights. After these plies O's flight I to P wins as fast as
    // any move but brings back O's pieces of ply 3, and X's flight M to L
    // would then repeat the board of ply 3 (X to move there, O here).
    const std::string start = testing_support::state(1, 0, 0, "DSV", "FJP");
    const std::vector<std::string> line = {"FK.", "DL.", "JR.", "SQ.", "PD.", "LS.", "DI.", "QM."};
    ASSERT_EQ(value_after(start, line).kind, Value::Win);
    auto engine = engine_with_tables();
    std::vector<std::string> played = line;
    played.push_back(engine->think(start, line, top(), nullptr));
    EXPECT_EQ(value_after(start, played).kind, Value::Loss) << played.back();
    // No reply of X, each tried on a game of its own, draws.
    engine::MoveList replies;
    engine::generate(engine::replay(start, played).position, replies);
    for (const engine::Move reply : replies) {
        auto game = make_game(start);
        for (const std::string& m : played) ASSERT_EQ(game->move(m).status, MoveStatus::Continue);
        EXPECT_NE(game->move(engine::move_text(reply)).status, MoveStatus::Draw)
            << played.back() << " lets X repeat by " << engine::move_text(reply);
    }
}

TEST(EngineTables, ALostPositionWithARepetitionAtHandIsPlayedAsADraw) {
    // X to move is lost here; X's first move again repeats a board.
    const RoundTrip trip = find_round_trip([](Value v, const engine::Position&, engine::Move) {
        return v.kind == Value::Loss && v.distance >= 4;
    });
    ASSERT_FALSE(trip.state.empty());
    ASSERT_EQ(value_after(trip.state, trip.line).kind, Value::Loss);
    auto engine = engine_with_tables();
    const std::string move = engine->think(trip.state, trip.line, top(), nullptr);
    auto game = make_game(trip.state);
    for (const std::string& m : trip.line)
        ASSERT_EQ(game->move(m).status, MoveStatus::Continue) << m;
    EXPECT_EQ(game->move(move).status, MoveStatus::Draw) << move << " from\n" << trip.state;
}

TEST(EngineTables, ADrawnPositionIsSearchedAndPlayedOnWithoutRepeating) {
    // X to move holds a draw in several ways; X's first move again repeats
    // a board and would end the game at once.
    const TableSet& set = tables_testing::small_set();
    const RoundTrip trip = find_round_trip([&](Value v, const engine::Position& p, engine::Move m) {
        if (v.kind != Value::Draw) return false;
        engine::MoveList list;
        engine::generate(p, list);
        int draws = 0;
        for (const engine::Move other : list) {
            const engine::Position n = engine::play(p, other);
            const auto after = set.probe(n.board[n.side], n.board[n.side ^ 1]);
            draws += !other.is_capture() && after && after->kind == Value::Draw;
        }
        return draws >= 2 && m.from != engine::no_place;
    });
    ASSERT_FALSE(trip.state.empty());
    ASSERT_EQ(value_after(trip.state, trip.line).kind, Value::Draw);
    auto engine = engine_with_tables();
    for (int depth : {1, 4}) {
        LastInfo progress;
        const std::string move = engine->think(trip.state, trip.line, top(depth), &progress);
        EXPECT_NE(move, engine::move_text(trip.out)) << "that move repeats";
        // Searched, not answered from the tables at once: the score is the
        // evaluation's, inside the band of draws.
        EXPECT_EQ(progress.info.depth, depth);
        EXPECT_LT(std::abs(progress.info.score), engine::draw_band);
        auto game = make_game(trip.state);
        for (const std::string& m : trip.line)
            ASSERT_EQ(game->move(m).status, MoveStatus::Continue) << m;
        EXPECT_EQ(game->move(move).status, MoveStatus::Continue) << move;
        std::vector<std::string> line = trip.line;
        line.push_back(move);
        EXPECT_EQ(value_after(trip.state, line).kind, Value::Draw) << move;
    }
}

// Both sides played by the engine with tables from decided positions: the
// game ends exactly when the tables say, and drawn ones stay drawn.
TEST(EngineTables, PerfectPlayEndsWhenTheTablesSay) {
    auto engine = engine_with_tables();
    const TableSet& set = tables_testing::small_set();
    std::mt19937_64 random(5);
    int played = 0;
    for (const auto& [a, b] :
         {std::pair{3, 3}, std::pair{3, 4}, std::pair{4, 3}, std::pair{4, 4}}) {
        const TableIndex& index = set.index(a, b);
        std::uniform_int_distribution<std::uint64_t> pick(0, index.size() - 1);
        for (int n = 0; n < 6;) {
            const std::uint64_t i = pick(random);
            if (*set.entry(a, b, i) == unused_entry) continue;
            const Value v = decode(*set.entry(a, b, i));
            if (v.kind == Value::Draw && n >= 4) continue;
            ++n;
            Bitboard mine, theirs;
            index.position(i, mine, theirs);
            const std::string start = state_of(1, theirs, mine);
            auto game = make_game(start);
            std::vector<std::string> moves;
            const int plies = v.kind == Value::Draw ? 30 : v.distance;
            int status = MoveStatus::Continue;
            for (int ply = 0; ply < plies && status == MoveStatus::Continue; ++ply) {
                const std::string move = engine->think(start, moves, top(1), nullptr);
                status = game->move(move).status;
                ASSERT_NE(status, MoveStatus::Invalid) << move;
                moves.push_back(move);
            }
            if (v.kind == Value::Draw) {
                EXPECT_NE(status, MoveStatus::Won) << start;
            } else {
                EXPECT_EQ(static_cast<int>(moves.size()), v.distance) << start;
                EXPECT_EQ(status, v.distance == 0 ? MoveStatus::Continue : MoveStatus::Won)
                    << start;
            }
            ++played;
        }
    }
    EXPECT_EQ(played, 24);
}

// What the engine says of a value, for the player to move.
int mate_in(Value v) {
    return v.kind == Value::Win ? v.distance : v.kind == Value::Loss ? -v.distance : 0;
}

// Positions of the start of three pieces each, reached by `plies` random
// placements (and removals) from it; the game is still on.
std::vector<std::string> placing_line(std::mt19937_64& random, int plies) {
    const std::string start = testing_support::state(0, 3, 3, "", "");
    for (;;) {
        std::vector<std::string> moves;
        engine::History history;
        engine::Position p = engine::read_state(start);
        for (int ply = 0; ply < plies; ++ply) {
            engine::MoveList list;
            engine::generate(p, list);
            const engine::Move m = list.moves[random() % list.size];
            p = engine::play(p, m);
            if (history.after(p, m) != engine::Outcome::Continue) break;
            moves.push_back(engine::move_text(m));
        }
        if (static_cast<int>(moves.size()) == plies) return moves;
    }
}

// The engine with the small tables plays both sides from placing positions
// of the start of three each, the module judging every move: each answer is
// the tables' value from the ply it was asked at, and the game ends exactly
// as the tables say of its first position, in exactly that many plies.
TEST(EngineTables, PerfectPlayFromThePlacingPhaseEndsWhenTheTablesSay) {
    auto engine = engine_with_tables();
    const PlacingTables placing(tables_testing::small_tables());
    const TableSet& set = tables_testing::small_set();
    const std::string start = testing_support::state(0, 3, 3, "", "");
    std::mt19937_64 random(11);
    int kinds[3] = {0, 0, 0};
    for (int n = 0; n < 24; ++n) {
        std::vector<std::string> moves = placing_line(random, n == 0 ? 0 : 1 + (n - 1) % 5);
        const engine::Replay first = engine::replay(start, moves);
        const Value v = *value_of(placing, set, first.position);
        ++kinds[v.kind];
        auto game = make_game(start);
        for (const std::string& m : moves) ASSERT_EQ(game->move(m).status, MoveStatus::Continue);
        const std::size_t from = moves.size();
        const int plies = v.kind == Value::Draw ? 30 : v.distance;
        Value now = v;
        int status = MoveStatus::Continue;
        for (int ply = 0; ply < plies && status == MoveStatus::Continue; ++ply) {
            LastInfo progress;
            const std::string move = engine->think(start, moves, top(1), &progress);
            if (v.kind != Value::Draw) {
                EXPECT_TRUE(progress.info.tables) << move;
                EXPECT_EQ(progress.info.mate_in, mate_in(now)) << move;
                now = Value{now.kind == Value::Win ? Value::Loss : Value::Win, now.distance - 1};
            } else if (!engine::replay(start, moves).position.all_placed()) {
                EXPECT_TRUE(progress.info.tables && progress.info.mate_in == 0) << move;
            }
            status = game->move(move).status;
            ASSERT_NE(status, MoveStatus::Invalid) << move;
            moves.push_back(move);
        }
        const std::string line = "from " + start + " after " + std::to_string(from) + " plies";
        if (v.kind == Value::Draw) {
            EXPECT_NE(status, MoveStatus::Won) << line;
        } else {
            EXPECT_EQ(moves.size() - from, static_cast<std::size_t>(v.distance)) << line;
            EXPECT_EQ(status, MoveStatus::Won) << line;
        }
    }
    // Wins, losses and draws among them.
    EXPECT_GT(kinds[Value::Draw], 0);
    EXPECT_GT(kinds[Value::Win], 0);
    EXPECT_GT(kinds[Value::Loss], 0);
}

// The placements (with every removal) that the module accepts in `state`,
// each tried on a game of its own, with what they lead to.
struct Accepted {
    std::string move;
    int status;
    std::string next;
};
std::vector<Accepted> module_placements(const std::string& state) {
    const char theirs = state[0] == '0' ? '1' : '0';
    std::string removals = ".";
    for (int i = 0; i < place_count; ++i)
        if (state[6 + i] == theirs) removals += static_cast<char>('A' + i);
    std::vector<Accepted> found;
    for (char to = 'A'; to <= 'X'; ++to)
        for (const char removal : removals) {
            auto game = make_game(state);
            const std::string move{'.', to, removal};
            const MoveResult r = game->move(move);
            if (r.status != MoveStatus::Invalid)
                found.push_back({move, r.status, game->serialize()});
        }
    return found;
}

// Drawn placing positions, the moves counted through the module: the engine
// plays a drawing move, and of those one after which the opponent has the
// fewest placements that do not lose.
TEST(EngineTables, ADrawnPlacingPositionLeavesTheFewestRepliesThatHold) {
    auto engine = engine_with_tables();
    const PlacingTables placing(tables_testing::small_tables());
    const TableSet& set = tables_testing::small_set();
    auto value = [&](const std::string& state) {
        return *value_of(placing, set, engine::read_state(state));
    };
    const std::string start = testing_support::state(0, 3, 3, "", "");
    std::mt19937_64 random(3);
    int tested = 0;
    for (int tries = 0; tested < 4 && tries < 4000; ++tries) {
        const std::string state = engine::write_state(
            engine::replay(start, placing_line(random, 1 + tries % 4)).position);
        if (!(value(state) == Value::draw())) continue;
        std::map<std::string, int> holding; // a drawing move's replies that do not lose
        for (const Accepted& a : module_placements(state)) {
            if (a.status != MoveStatus::Continue || !(value(a.next) == Value::draw())) continue;
            int n = 0;
            for (const Accepted& r : module_placements(a.next))
                n += r.status == MoveStatus::Won ||
                     (r.status == MoveStatus::Continue && value(r.next).kind != Value::Win);
            holding[a.move] = n;
        }
        const auto [fewest, most] =
            std::minmax_element(holding.begin(), holding.end(),
                                [](const auto& a, const auto& b) { return a.second < b.second; });
        if (fewest->second == most->second) continue; // every draw alike
        ++tested;
        const std::string move = engine->think(state, {}, top(1), nullptr);
        ASSERT_TRUE(holding.count(move)) << move << " does not draw from\n" << state;
        EXPECT_EQ(holding[move], fewest->second) << move << " from\n" << state;
    }
    EXPECT_EQ(tested, 4);
}

// Without the sector that the first placement leads to, the start is searched
// with the moving tables at its leaves; a placing position whose successors
// all have their sectors still comes from them.
TEST(EngineTables, APlacingPositionThatNeedsAMissingSectorIsSearched) {
    std::string name = (std::filesystem::temp_directory_path() / "morris-placing-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(name.data()));
    const std::filesystem::path dir = name;
    std::filesystem::copy(tables_testing::small_tables(), dir,
                          std::filesystem::copy_options::recursive);
    ASSERT_TRUE(std::filesystem::remove(sector_path(dir, {5, 0, 1})));
    auto engine = make_engine();
    engine->setOption("tables", dir.string());
    const std::string start = testing_support::state(0, 3, 3, "", "");
    LastInfo searched;
    const std::string move = engine->think(start, {}, top(2), &searched);
    EXPECT_FALSE(searched.info.tables);
    EXPECT_EQ(searched.info.depth, 2);
    EXPECT_NE(make_game(start)->move(move).status, MoveStatus::Invalid) << move;
    const std::vector<std::string> moves = {".A.", ".B."};
    LastInfo answered;
    engine->think(start, moves, top(2), &answered);
    const PlacingTables placing(dir);
    const Value v =
        *value_of(placing, tables_testing::small_set(), engine::replay(start, moves).position);
    EXPECT_TRUE(answered.info.tables);
    EXPECT_EQ(answered.info.mate_in, mate_in(v));
    std::filesystem::remove_all(dir);
}

// The small tables but 3v4, which the captures of 4v4 lead into: replies
// that capture there are ones the set cannot judge.
class WithoutThreeAgainstFour : public testing::Test {
protected:
    void SetUp() override {
        std::string name =
            (std::filesystem::temp_directory_path() / "morris-partial-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(name.data()));
        dir_ = name;
        for (const char* file : {"3v3.mtb", "4v3.mtb", "4v4.mtb"})
            std::filesystem::copy_file(tables_testing::small_tables() / file, dir_ / file);
        engine_->setOption("tables", dir_.string());
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
    engine_testing::EnginePtr engine_ = make_engine();
};

// Drawn positions in which X cannot capture and O's replies to X's drawing
// moves can: a reply the set cannot judge counts as one that holds, as the
// full set judges these, so the tables' choice among the draws is the full
// set's.
TEST_F(WithoutThreeAgainstFour, TheRootMoveIsTheFullSetsWhereTheRepliesHold) {
    const TableSet partial(dir_.string());
    for (const char* start :
         {"0 0 0\n0000111.1...............\n", "0 0 0\n00001.1.11..............\n",
          "0 0 0\n0000.11..11.............\n", "0 0 0\n00001.1.1..1............\n"}) {
        ASSERT_EQ(value_after(start, {}), Value::draw()) << start;
        const engine::Position root = engine::read_state(start);
        const auto mine = table_move(partial, root, engine::History());
        const auto full = table_move(tables_testing::small_set(), root, engine::History());
        ASSERT_TRUE(mine && full) << start;
        EXPECT_EQ(mine->move, full->move) << start;
        EXPECT_EQ(mine->value, Value::draw()) << start;
    }
}

// Positions of 4v4 in which X can capture into the missing table: the
// search goes on below that capture, where two plies reach the tables
// again, and finds the full set's value and a move that keeps it.
TEST_F(WithoutThreeAgainstFour, TheSearchLooksBelowACaptureIntoAMissingTable) {
    const TableSet& set = tables_testing::small_set();
    const TableIndex& index = set.index(4, 4);
    std::mt19937_64 random(7);
    std::uniform_int_distribution<std::uint64_t> pick(0, index.size() - 1);
    int searched = 0;
    for (int tries = 0; searched < 6 && tries < 100000; ++tries) {
        const std::uint64_t i = pick(random);
        if (set.entry(4, 4, i).value_or(unused_entry) == unused_entry) continue;
        Bitboard mine, theirs;
        index.position(i, mine, theirs);
        const std::string start = state_of(0, mine, theirs);
        engine::MoveList list;
        engine::generate(engine::read_state(start), list);
        if (std::none_of(list.begin(), list.end(),
                         [](const engine::Move m) { return m.is_capture(); }))
            continue;
        ++searched;
        const Value v = value_after(start, {});
        LastInfo progress;
        const std::string move = engine_->think(start, {}, top(2), &progress);
        const int mate_in = v.kind == Value::Win    ? v.distance
                            : v.kind == Value::Loss ? -v.distance
                                                    : 0;
        EXPECT_EQ(progress.info.mate_in, mate_in) << start;
        EXPECT_EQ(value_after(start, {move}).before(), v) << move << " from\n" << start;
    }
    EXPECT_EQ(searched, 6);
}

} // namespace
