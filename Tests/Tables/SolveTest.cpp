// The search of the placing phase against a plain minimax written here: every
// move asked of the module (loaded with dlopen, as a host does), the small
// tables read only where the module says nothing is left to place, no
// pruning, no symmetry. Its principal lines are replayed through the module.

#include "GameRecord.h"
#include "LoadedModule.h"
#include "SmallTables.h"
#include "Solver.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace morris;
using tables::Value;
using tables_testing::small_set;
using testing_support::make_game;

// The value for the player to move of a state text, by minimax over the
// module's own answers.
class Minimax {
public:
    Value value(const std::string& state) {
        if (const auto it = memo_.find(state); it != memo_.end()) return it->second;
        const int side = state[0] - '0';
        const bool placing = state[2 + 2 * side] != '0';
        Value best = Value::loss(0); // no move at all: blocked
        bool any = false;
        if (state[2] == '0' && state[4] == '0') {
            Bitboard board[2] = {0, 0};
            for (int i = 0; i < place_count; ++i)
                if (state[6 + i] != '.') board[state[6 + i] - '0'] |= Bitboard{1} << i;
            const auto v = small_set().probe(board[side], board[side ^ 1]);
            if (!v) throw std::runtime_error("no table for " + state);
            best = *v;
        } else {
            auto game = make_game(state);
            std::string text = "...";
            const std::string firsts = placing ? std::string(" ") : letters();
            for (const char from : firsts)
                for (const char to : letters())
                    for (const char remove : "." + letters()) {
                        text = {from, to, remove};
                        const MoveResult r = game->move(text);
                        if (r.status == Invalid) continue;
                        const Value v = r.status == Won    ? Value::win(1)
                                        : r.status == Draw ? Value::draw()
                                                           : value(game->serialize()).before();
                        if (!any || v.better_than(best)) best = v;
                        any = true;
                        game = make_game(state);
                    }
        }
        memo_.emplace(state, best);
        return best;
    }

private:
    static std::string letters() { return "ABCDEFGHIJKLMNOPQRSTUVWX"; }
    std::map<std::string, Value> memo_;
};

std::string board_of(const std::string& zeros, const std::string& ones) {
    std::string board(place_count, '.');
    for (char c : zeros) board[c - 'A'] = '0';
    for (char c : ones) board[c - 'A'] = '1';
    return board;
}

// Plays `line` through the module from `state`: every move must be accepted,
// and a decided value must end the game with its winner after exactly its
// distance; a drawn one must reach the end of placing at a draw.
void expect_line_keeps(const std::string& state, const Value& value,
                       const std::vector<engine::Move>& line, Minimax& minimax) {
    if (value.kind == Value::Loss && value.distance == 0) {
        EXPECT_TRUE(line.empty()) << "a blocked player has no move to show";
        return;
    }
    auto game = make_game(state);
    const int side = game->currentPlayer();
    MoveResult r{"", Continue};
    for (std::size_t i = 0; i < line.size(); ++i) {
        ASSERT_EQ(r.status, Continue) << "the line goes on after the end";
        r = game->move(engine::move_text(line[i]));
        ASSERT_NE(r.status, Invalid)
            << "move " << i + 1 << " '" << engine::move_text(line[i]) << "': " << r.message;
    }
    if (value.kind == Value::Draw) {
        const std::string end = game->serialize();
        EXPECT_EQ(end.substr(2, 3), "0 0") << "the drawing line stops before the end of placing";
        EXPECT_EQ(minimax.value(end), Value::draw());
        return;
    }
    ASSERT_EQ(r.status, Won);
    EXPECT_EQ(static_cast<int>(line.size()), value.distance);
    // The winner moved last: the player to move now is the loser.
    EXPECT_EQ(game->currentPlayer() == side, value.kind == Value::Loss);
}

struct Case {
    const char* name;
    std::string state;
};

std::vector<Case> chosen_cases() {
    return {
        {"both place one", "0 1 1\n" + board_of("ABJ", "OXW") + "\n"},
        {"a mill to close or block", "0 1 1\n" + board_of("AB", "VWO") + "\n"},
        {"both place two", "0 2 2\n" + board_of("AE", "XT") + "\n"},
        {"o places two", "1 1 2\n" + board_of("ABJ", "WX") + "\n"},
        {"x steps while o places", "0 0 2\n" + board_of("ABJK", "XW") + "\n"},
        {"x flies while o places", "0 0 1\n" + board_of("ACM", "VWX") + "\n"},
    };
}

// Random states of up to four pieces a side, one or two to place.
std::vector<std::string> random_states(int count) {
    std::mt19937 random(19);
    std::vector<std::string> states;
    while (static_cast<int>(states.size()) < count) {
        int unplaced[2], on_board[2];
        for (int s = 0; s < 2; ++s) {
            unplaced[s] = static_cast<int>(random() % 3);
            on_board[s] = 3 + static_cast<int>(random() % 2) - unplaced[s];
            if (on_board[s] < 1) on_board[s] = 1;
        }
        if (unplaced[0] + unplaced[1] == 0) continue;
        std::string board(place_count, '.');
        for (int s = 0; s < 2; ++s)
            for (int k = 0; k < on_board[s];) {
                const std::size_t at = random() % place_count;
                if (board[at] != '.') continue;
                board[at] = static_cast<char>('0' + s);
                ++k;
            }
        states.push_back(std::to_string(random() % 2) + ' ' + std::to_string(unplaced[0]) + ' ' +
                         std::to_string(unplaced[1]) + '\n' + board + '\n');
    }
    return states;
}

solve::SolveResult solve_state(const std::string& state, bool distance, int threads = 1) {
    solve::SolveOptions options;
    options.table_bytes = std::size_t{4} << 20;
    options.distance = distance;
    options.threads = threads;
    solve::Solver solver(small_set(), options);
    return solver.solve(engine::read_state(state));
}

TEST(Solve, AgreesWithMinimaxThroughTheModule) {
    std::vector<Case> cases = chosen_cases();
    const std::vector<std::string> states = random_states(8);
    for (const std::string& s : states) cases.push_back({"random", s});
    Minimax minimax;
    int decided = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.state);
        const Value expected = minimax.value(c.state);
        const solve::SolveResult r = solve_state(c.state, true);
        ASSERT_TRUE(r.value);
        EXPECT_TRUE(r.distance_known);
        EXPECT_EQ(*r.value, expected);
        expect_line_keeps(c.state, *r.value, r.line, minimax);
        // The tests of the value alone give the same kind, with a line that
        // keeps it.
        const solve::SolveResult kind = solve_state(c.state, false);
        ASSERT_TRUE(kind.value);
        EXPECT_EQ(kind.value->kind, expected.kind);
        EXPECT_LE(kind.nodes, r.nodes);
        // Threads sharing the table find the same value and distance.
        const solve::SolveResult shared = solve_state(c.state, true, 3);
        ASSERT_TRUE(shared.value);
        EXPECT_EQ(*shared.value, expected);
        expect_line_keeps(c.state, *shared.value, shared.line, minimax);
        decided += expected.kind != Value::Draw;
    }
    // The cases must not all be draws, or the distances go untested.
    EXPECT_GE(decided, 3);
}

// One solver for many roots: nothing stored for one misleads the next.
TEST(Solve, OneSolverAfterAnother) {
    solve::SolveOptions options;
    options.table_bytes = std::size_t{4} << 20;
    solve::Solver solver(small_set(), options);
    Minimax minimax;
    for (const Case& c : chosen_cases()) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.state);
        const solve::SolveResult r = solver.solve(engine::read_state(c.state));
        ASSERT_TRUE(r.value);
        EXPECT_EQ(*r.value, minimax.value(c.state));
    }
}

// Three pieces each from an empty board: too many positions for the minimax
// here, but every leaf is in 3v3, and the line must win in its distance.
TEST(Solve, ThreeEachFromTheStart) {
    const std::string state = "0 3 3\n" + board_of("", "") + "\n";
    const solve::SolveResult r = solve_state(state, true);
    ASSERT_TRUE(r.value);
    ASSERT_TRUE(r.distance_known);
    EXPECT_EQ(r.value->kind, Value::Win);
    Minimax minimax;
    expect_line_keeps(state, *r.value, r.line, minimax);
}

TEST(Solve, ABudgetThatRunsOutLeavesWhatItDidNotFindUnknown) {
    const engine::Position start = engine::read_state("0 3 3\n" + board_of("", ""));
    solve::SolveOptions options;
    options.table_bytes = std::size_t{1} << 20;
    options.node_limit = 100;
    const solve::SolveResult none = solve::Solver(small_set(), options).solve(start);
    EXPECT_FALSE(none.value);
    EXPECT_EQ(none.nodes, 100u);
    // Enough for the value, not for its distance.
    options.node_limit = 3000;
    const solve::SolveResult kind = solve::Solver(small_set(), options).solve(start);
    ASSERT_TRUE(kind.value);
    EXPECT_EQ(kind.value->kind, Value::Win);
    EXPECT_FALSE(kind.distance_known);
}

TEST(Solve, ALeafBeyondTheSetIsAnError) {
    // X ends placing with five pieces: 5v4 and 4v5 are not in the small set.
    EXPECT_THROW(solve_state("1 1 0\n" + board_of("ABCD", "VWXO") + "\n", true),
                 solve::MissingTable);
}

TEST(Solve, AllPlacedIsTheTablesValue) {
    const std::string state = "0 0 0\n" + board_of("ABJK", "XWO") + "\n";
    const solve::SolveResult r = solve_state(state, true);
    ASSERT_TRUE(r.value);
    Minimax minimax;
    EXPECT_EQ(*r.value, minimax.value(state));
}

} // namespace
