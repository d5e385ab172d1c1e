// How games end: two pieces left, a blocked player, a repeated position.
#include "LoadedModule.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace testing_support;

namespace {

// Plays `moves` from `start`; every move but the last must give Continue.
// Returns the status of the last one.
std::int32_t play(Game& game, const std::vector<std::string>& moves) {
    for (std::size_t i = 0; i + 1 < moves.size(); ++i) {
        const MoveResult r = game.move(moves[i]);
        EXPECT_EQ(r.status, Continue) << moves[i] << ": " << r.message;
    }
    return game.move(moves.back()).status;
}

struct Ending {
    const char* label;
    std::string start;
    std::vector<std::string> moves;
    std::int32_t status;
};

const Ending endings[] = {
    {"capture down to two pieces", state(0, 0, 0, "ABKO", "SVW"), {"OCS"}, Won},
    {"unplaced pieces count: one left to place and one on the board",
     state(0, 1, 1, "AB", "SW"),
     {" CS"},
     Won},
    {"three pieces with one to place are not lost", state(0, 1, 2, "AB", "SW"), {" CS"}, Continue},
    {"blocked with four pieces", state(0, 0, 0, "EKOW", "ABCJ"), {"WV."}, Won},
    {"three pieces fly and are never blocked", state(0, 0, 0, "EKOW", "ABC"), {"KJ."}, Continue},
    {"blocked while the mover still places", state(0, 1, 0, "EKO", "ABCJ"), {" V."}, Won},
    {"no block while the opponent still places", state(0, 1, 1, "EKO", "ABCJ"), {" V."}, Continue},
    {"a lone piece loses by neither rule", state(0, 0, 0, "A", "BCD"), {"AJ."}, Continue},
    {"both at two pieces, player 1 moving", state(1, 0, 0, "AB", "VW"), {"VJ."}, Won},
    {"repetition", state(0, 0, 0, "AERV", "CKPX"), {"AB.", "CO.", "BA.", "OC.", "AB."}, Draw},
    {"repetition with the other player to move",
     state(0, 1, 0, "AE", "PRX"),
     {" G.", "RI.", "AB.", "IM.", "BA.", "MR."},
     Draw},
    {"a mill without removal keeps the history",
     state(0, 0, 0, "ABOT", "DGHS"),
     {"OC.", "DE.", "CO.", "ED.", "OC."},
     Draw},
};

} // namespace

TEST(EndOfGame, Endings) {
    for (const Ending& e : endings) {
        GamePtr game = make_game(e.start);
        const int mover = (static_cast<int>(e.moves.size()) + e.start[0] - '0' - 1) % 2;
        EXPECT_EQ(play(*game, e.moves), e.status) << e.label;
        // The turn passes whatever the outcome.
        EXPECT_EQ(game->currentPlayer(), 1 - mover) << e.label;
    }
}

TEST(EndOfGame, CaptureRestartsTheHistoryAtItsPosition) {
    // X shuttles O-C, closing A-B-C each time, and captures on the third
    // visit. The position the capture reached is the first one recorded
    // afterwards, so returning to it draws.
    GamePtr game = make_game(state(0, 0, 0, "ABOT", "DGHSVW"));
    EXPECT_EQ(play(*game, {"OC.", "DE.", "CO.", "ED.", "OCS", "DE.", "CO.", "ED.", "OC."}), Draw);
    EXPECT_EQ(game->serialize(), state(1, 0, 0, "ABCT", "DGHVW"));
}

TEST(EndOfGame, MoverWithTwoPiecesIsAnInternalError) {
    // Player 0 to move with two pieces against two: a state the rules cannot
    // reach. The move is applied, then the test refuses it.
    GamePtr game = make_game(state(0, 0, 0, "AB", "VW"));
    try {
        game->move("AJ.");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Whoups.\n");
    }
    EXPECT_EQ(game->currentPlayer(), 0);
    EXPECT_EQ(game->serialize(), state(0, 0, 0, "BJ", "VW"));
}

TEST(EndOfGame, LoserMovingAfterDefeatIsAnInternalError) {
    GamePtr game = make_game(state(0, 0, 0, "ABKO", "SVW"));
    ASSERT_EQ(game->move("OCS").status, Won);
    ASSERT_EQ(game->currentPlayer(), 1);
    EXPECT_THROW(game->move("VJ."), std::runtime_error);
}

TEST(EndOfGame, GameGoesOnAfterTheEnd) {
    GamePtr game = make_game(state(0, 0, 0, "EKOW", "ABCJ"));
    ASSERT_EQ(game->move("WV.").status, Won);
    // O is blocked but may still name moves; each is judged as usual.
    EXPECT_EQ(game->move("AB.").message, "You have to move to a free place.");
    EXPECT_EQ(game->currentPlayer(), 1);
}
