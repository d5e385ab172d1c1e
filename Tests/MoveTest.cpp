// Judging moves: every rejection, in the order the rules test them, and the
// moves that are accepted.
#include "LoadedModule.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// Player 0 to move, all pieces placed. X holds A, B, K and O; O holds the
// mill V-W-X and S. Moving O to C closes the mill A-B-C.
const std::string moving = state(0, 0, 0, "ABKO", "SVWX");
// As above, but player 0 has only A, B and K left and flies.
const std::string flying = state(0, 0, 0, "ABK", "SVWX");
// Player 0 still has pieces to place and holds A and B.
const std::string placing = state(0, 5, 5, "AB", "SVWX");

struct Case {
    const char* label;
    const std::string& state;
    std::string move;
    std::string message; // empty: accepted
};

const Case cases[] = {
    {"four characters", moving, "OC.\n", "Move too long: 4"},
    {"very long", moving, std::string(1000, 'A'), "Move too long: 1000"},
    {"empty", moving, "", "Move too short: 0"},
    {"two characters", moving, "OC", "Move too short: 2"},

    {"placing with a source", placing, "CD.", "Place remaining pieces."},
    {"placing from own piece, no target", placing, "A  ", "Place remaining pieces."},
    {"placing nowhere", placing, "   ", "You have to move somewhere."},
    {"placing on a piece", placing, " V.", "You have to move to a free place."},
    {"placing on own piece", placing, ".A.", "You have to move to a free place."},
    {"placing, removal without mill", placing, " DS", "Nice try, but invalid move."},
    {"placing into a mill, removal free", placing, " CD",
     "You have to kill a piece from your opponent."},
    {"placing into a mill, removal protected", placing, " CV", "You may not kill part of a mill."},
    {"placing", placing, " D.", ""},
    {"placing with dot and blank alike", placing, ".D ", ""},
    {"placing into a mill, no removal", placing, " C.", ""},
    {"placing into a mill, removal", placing, " CS", ""},

    {"moving without a source", moving, "   ", "You have to make a move."},
    {"moving from Y", moving, "YC.", "You have to make a move."},
    {"moving from a high byte", moving,
     "\xe1"
     "C.",
     "You have to make a move."},
    {"moving from an empty place", moving, "DE.", "You can only move your own pieces."},
    {"moving an opponent's piece", moving, "SJ.", "You can only move your own pieces."},
    {"no target", moving, "K.S", "You have to move somewhere."},
    {"control character target", moving, "K\x0b.", "You have to move somewhere."},
    {"NUL target", moving, std::string("K\0.", 3), "You have to move somewhere."},
    {"target occupied", moving, "KB.", "You have to move to a free place."},
    {"back to the source", moving, "KK.", "Nope, you can't move to the previous position."},
    {"not a neighbour", moving, "KM.", "Nope, invalid move."},
    {"A and C share a mill, not a line", moving, "AC.", "Nope, invalid move."},
    {"L and M are not neighbours", state(0, 0, 0, "ABLO", "SVWX"), "LM.", "Nope, invalid move."},
    {"removal without a mill", moving, "KLS", "Nice try, but invalid move."},
    {"removal of a free place", moving, "OCD", "You have to kill a piece from your opponent."},
    {"removal of own piece", moving, "OCA", "You have to kill a piece from your opponent."},
    {"removal of the piece just moved", moving, "OCC",
     "You have to kill a piece from your opponent."},
    {"removal from a mill", moving, "OCW", "You may not kill part of a mill."},
    {"step along a line", moving, "KL.", ""},
    {"lower case", moving, "kl.", ""},
    {"mill without removal", moving, "OC.", ""},
    {"mill with removal", moving, "OCS", ""},
    {"mixed case removal", moving, "oCs", ""},

    {"flying anywhere", flying, "KM.", ""},
    {"flying onto a piece", flying, "KX.", "You have to move to a free place."},
    {"flying back to the source", flying, "KK.", "Nope, you can't move to the previous position."},
    {"flying into a mill", flying, "KCS", ""},
};

} // namespace

TEST(Move, JudgesEveryCase) {
    for (const Case& c : cases) {
        GamePtr game = make_game(c.state);
        const MoveResult r = game->move(c.move);
        if (c.message.empty()) {
            EXPECT_EQ(r.status, Continue) << c.label << ": " << r.message;
            EXPECT_EQ(r.message, "") << c.label;
            EXPECT_EQ(game->currentPlayer(), 1) << c.label;
        } else {
            EXPECT_EQ(r.status, Invalid) << c.label;
            EXPECT_EQ(r.message, c.message) << c.label;
            EXPECT_EQ(game->serialize(), c.state) << c.label;
            EXPECT_EQ(game->currentPlayer(), 0) << c.label;
        }
    }
}

TEST(Move, AppliesThePosition) {
    struct Applied {
        const std::string& state;
        const char* move;
        std::string after;
    };
    const Applied applied[] = {
        {placing, " D.", state(1, 4, 5, "ABD", "SVWX")},
        {placing, " CS", state(1, 4, 5, "ABC", "VWX")},
        {moving, "OC.", state(1, 0, 0, "ABCK", "SVWX")},
        {moving, "OCS", state(1, 0, 0, "ABCK", "VWX")},
        {flying, "KCS", state(1, 0, 0, "ABC", "VWX")},
    };
    for (const Applied& a : applied) {
        GamePtr game = make_game(a.state);
        game->move(a.move);
        EXPECT_EQ(game->serialize(), a.after) << a.move;
    }
}

TEST(Move, ProtectedPiecesFallWhenAllAreInMills) {
    // Every piece of O stands in one of the mills V-W-X and S-T-U, so any of
    // them may be taken.
    GamePtr game = make_game(state(0, 0, 0, "ABKO", "STUVWX"));
    EXPECT_EQ(game->move("OCT").status, Continue);
    EXPECT_EQ(game->serialize(), state(1, 0, 0, "ABCK", "SUVWX"));
}

TEST(Move, RemovalNeedsAMillThroughTheTarget) {
    // X already has the mill A-B-C; a move elsewhere gives no removal.
    GamePtr game = make_game(state(0, 0, 0, "ABCK", "SVWX"));
    EXPECT_EQ(game->move("KLS").message, "Nice try, but invalid move.");
    // Leaving a mill and coming back closes it again.
    ASSERT_EQ(game->move("CO.").status, Continue);
    ASSERT_EQ(game->move("ST.").status, Continue);
    EXPECT_EQ(game->move("OCT").status, Continue);
    EXPECT_EQ(game->serialize(), state(1, 0, 0, "ABCK", "VWX"));
}

TEST(Move, FullPlacingPhase) {
    // Eighteen placements without a mill, then the first step.
    GamePtr game = make_game();
    const char* moves[] = {" A.", " B.", " D.", " C.", " G.", " E.", " K.", " J.", " O.",
                           " L.", " N.", " M.", " S.", " T.", " Q.", " P.", " X.", " W."};
    for (const char* m : moves) ASSERT_EQ(game->move(m).status, Continue) << m;
    EXPECT_EQ(game->serialize(), state(0, 0, 0, "ADGKONSQX", "BCEJLMTPW"));
    EXPECT_EQ(game->move(" H.").message, "You have to make a move.");
    EXPECT_EQ(game->move("GH.").status, Continue);
}
