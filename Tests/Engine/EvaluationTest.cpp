// The evaluation's features that see a blockade coming, on small boards
// where each can be counted by hand.

#include "Evaluation.h"
#include "FittedWeights.h"
#include "GameRecord.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace morris::engine;

// The state text of X on `xs` and O on `os` (place letters), `side` to
// move, with the counts yet to place.
Position board(const std::string& xs, const std::string& os, int side = 0, int x_left = 0,
               int o_left = 0) {
    std::string places(24, '.');
    for (char c : xs) places[static_cast<std::size_t>(c - 'A')] = '0';
    for (char c : os) places[static_cast<std::size_t>(c - 'A')] = '1';
    return read_state(std::to_string(side) + " " + std::to_string(x_left) + " " +
                      std::to_string(o_left) + "\n" + places + "\n");
}

struct Counted {
    int shut, reopen, doubles, after;
};

TEST(Evaluation, BlockadeFeaturesCountedByHand) {
    struct Case {
        const char* what;
        Position p;
        int player;
        Counted expected;
    };
    const Case cases[] = {
        // A and C of the mill ABC can step out to J and O, and B into DEF
        // (D and F are X's); O's V, W, X and Q reach J, O, T, P and R, so A
        // and C (one free place each) can be shut in, B (E only) cannot.
        {"a mill to reopen and a double mill", board("ABCDF", "VWXQ"), 0, {2, 1, 1, 0}},
        // O's V (J only) and X (O only) are within X's reach, W (T) is not.
        {"... and the opponent's", board("ABCDF", "VWXQ"), 1, {2, 1, 0, 0}},
        // X's V has only J free, and O's K can step there; X's D has only E
        // free, which no piece of O reaches.
        {"a piece the opponent can shut in", board("VDHR", "WKXU"), 0, {1, 0, 0, 0}},
        {"without O next to J", board("VDHR", "WXUN"), 0, {0, 0, 0, 0}},
        // While O still places, any free place is within reach; and the
        // steps left once its one piece takes E, the place next to both of
        // X's pieces B and D (steps 3 + 2, minus 2).
        {"steps once placing ends", board("BD", "X", 0, 3, 1), 0, {0, 0, 0, 3}},
        {"steps once two are placed", board("BD", "X", 0, 3, 2), 0, {0, 0, 0, 2}},
        {"one free place and a placing opponent", board("A", "BX", 0, 3, 2), 0, {1, 0, 0, 0}},
        // A flying player can always reopen its mill; nothing shuts it in.
        {"a flying mill", board("ABC", "DEFGH"), 0, {0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        const auto f = detail::features<true>(c.p, c.player);
        EXPECT_EQ(f.shut, c.expected.shut) << c.what;
        EXPECT_EQ(f.reopen, c.expected.reopen) << c.what;
        EXPECT_EQ(f.doubles, c.expected.doubles) << c.what;
        EXPECT_EQ(f.after, c.expected.after) << c.what;
    }
}

// The self-play weights skip the new features, so the engine's default
// judgement is what it was; each phase of PhaseWeights takes its own set.
TEST(Evaluation, PhaseWeightsPickThePhase) {
    const Position placing = board("BD", "X", 0, 3, 2), moving = board("ABCDF", "VWXH"),
                   flying = board("ABCDF", "VWX");
    Weights a, b, c;
    a.mobility = 1, b.mobility = 2, c.mobility = 3;
    const PhaseWeights w{a, b, c};
    EXPECT_EQ(&w.of(placing), &w.placing);
    EXPECT_EQ(&w.of(moving), &w.moving);
    EXPECT_EQ(&w.of(flying), &w.flying);
    for (const Position& p : {placing, moving, flying}) {
        EXPECT_EQ(evaluate(p, PhaseWeights{}), evaluate(p, self_play_weights));
        EXPECT_EQ(evaluate(p, fitted_weights), evaluate(p, fitted_weights.of(p)));
    }
}

// Tapered placing weights: a piece 100 with all 18 pieces to place, a
// threat 180 with none left, straight in between; once placed, the moving
// set alone.
TEST(Evaluation, TaperedPlacingWeighsTheEndsByThePiecesLeft) {
    Weights none;
    for (int Weights::*field :
         {&Weights::piece, &Weights::closed_mill, &Weights::open_mill, &Weights::ready_mill,
          &Weights::mobility, &Weights::blocked, &Weights::flying, &Weights::threat,
          &Weights::placing_mobility, &Weights::placing_blocked})
        none.*field = 0;
    Weights start = none, end = none, moving = none;
    start.piece = 100;
    end.threat = 180;
    moving.piece = 7;
    const PhaseWeights w = PhaseWeights::tapered(start, end, moving, moving);
    struct Case {
        const char* what;
        Position p;
        int value;
    };
    const Case cases[] = {
        // X: 2 placed and 3 to place, O: 1 and 1; X can close ABC at C.
        // 4 left: (3 pieces x 100 x 4 + 180 x 14) / 18.
        {"X to move, a piece up and a threat", board("AB", "X", 0, 3, 1), 206},
        // O has no mill to close: -300 x 4 / 18, rounded towards 0.
        {"O to move, down and no threat", board("AB", "X", 1, 3, 1), -66},
        // 14 left: (100 x 14 + 180 x 4) / 18.
        {"many left: mostly the start set", board("AB", "X", 0, 7, 7), 117},
        // O can close VWX with its last piece: 180 x 17 / 18.
        {"one left: nearly the end set", board("ABD", "VW", 1, 0, 1), 170},
        {"once placed, the moving set", board("ABCDF", "VWXH"), 7},
    };
    for (const Case& c : cases) EXPECT_EQ(evaluate(c.p, w), c.value) << c.what;
}

} // namespace
