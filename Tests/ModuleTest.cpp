// The module's entry point and the small operations of Game.
#include "LoadedModule.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace testing_support;

TEST(Module, FreshGameAnswers) {
    GamePtr game = make_game();
    EXPECT_EQ(game->name(), "Nine Men's Morris");
    EXPECT_EQ(game->currentPlayer(), 0);
    // The first line holds the player to move, then the pieces players 0 and 1 still have to
    // place. The 24 characters after it are the places A to X, with a dot for a free one.
    EXPECT_EQ(game->serialize(), "0 9 9\n........................\n");
}

TEST(Module, PlayerNames) {
    GamePtr game = make_game();
    EXPECT_EQ(game->playerName(0), "X");
    // Any number but 0 is answered with "O", up to both ends of the int range.
    for (int player : {1, 2, 100, -1, INT32_MIN, INT32_MAX})
        EXPECT_EQ(game->playerName(player), "O") << player;
}

TEST(Module, RefusesEveryPlayerCountButTwo) {
    for (int players : {0, 1, 3, -1, INT32_MAX}) {
        try {
            make_game("", players);
            // ADD_FAILURE records the failure and goes on, so the remaining counts are still
            // tried.
            ADD_FAILURE() << players << " players accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Only 2 players are supported");
        }
    }
}

TEST(Module, StateTextIsCheckedBeforePlayerCount) {
    try {
        // Text and count are both wrong here, so the message shows which check ran first.
        make_game("0 9 9\n", 3);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Initial board state to small: '0 9 9\n'");
    }
    try {
        make_game("0 9 9\n........................\n", 3);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Only 2 players are supported");
    }
}

TEST(Module, TurnPassesOnlyOnAcceptedMoves) {
    GamePtr game = make_game();
    MoveResult r = game->move(" A.");
    EXPECT_EQ(r.status, Continue);
    EXPECT_EQ(r.message, "");
    EXPECT_EQ(game->currentPlayer(), 1);
    // O now aims at the place X has just taken. The move is refused and O stays to move.
    r = game->move(" A.");
    EXPECT_EQ(r.status, Invalid);
    EXPECT_FALSE(r.message.empty());
    EXPECT_EQ(game->currentPlayer(), 1);
}

TEST(Module, ObjectsAreIndependent) {
    GamePtr a = make_game();
    GamePtr b = make_game();
    ASSERT_EQ(a->move(" A.").status, Continue);
    EXPECT_EQ(b->serialize(), "0 9 9\n........................\n");
    EXPECT_EQ(a->serialize(), "1 8 9\n0.......................\n");
}
