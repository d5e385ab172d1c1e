// What renderBoard and expectedFormat print.
#include "LoadedModule.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// renderBoard prints to standard output, so the text is caught there and returned for an exact
// comparison.
std::string rendered(const Game& game) {
    return capture_stdout([](const Game& g) { g.renderBoard(); }, game);
}

// Starts with an empty line, and the rule is as long as the title, 17 characters. The unplaced
// pieces or the legend follow directly.
const std::string header = "\nNine Men's Morris\n=================\n\n";
const std::string legend =
    "Current board situation on the left,\nletters for identifying the places on the right:\n\n";

// Each line is 23 columns of picture, 12 blanks and 23 columns of key. A place therefore stands 35
// columns further right in the key than in the picture: G is at column 8 and at column 43. A free
// place is a blank in the picture, which is why the corners look open.
const std::string empty_board = " ---------- ----------             A----------B----------C\n"
                                "|          |          |            |          |          |\n"
                                "|    ------ ------    |            |   D------E------F   |\n"
                                "|   |      |      |   |            |   |      |      |   |\n"
                                "|   |    -- --    |   |            |   |   G--H--I   |   |\n"
                                "|   |   |     |   |   |            |   |   |     |   |   |\n"
                                " --- ---       --- ---             J---K---L     M---N---O\n"
                                "|   |   |     |   |   |            |   |   |     |   |   |\n"
                                "|   |    -- --    |   |            |   |   P--Q--R   |   |\n"
                                "|   |      |      |   |            |   |      |      |   |\n"
                                "|    ------ ------    |            |   S------T------U   |\n"
                                "|          |          |            |          |          |\n"
                                " ---------- ----------             V----------W----------X\n";

// X on A, G and X; O on C and Q.
const std::string some_board = "X---------- ----------O            A----------B----------C\n"
                               "|          |          |            |          |          |\n"
                               "|    ------ ------    |            |   D------E------F   |\n"
                               "|   |      |      |   |            |   |      |      |   |\n"
                               "|   |   X-- --    |   |            |   |   G--H--I   |   |\n"
                               "|   |   |     |   |   |            |   |   |     |   |   |\n"
                               " --- ---       --- ---             J---K---L     M---N---O\n"
                               "|   |   |     |   |   |            |   |   |     |   |   |\n"
                               "|   |    --O--    |   |            |   |   P--Q--R   |   |\n"
                               "|   |      |      |   |            |   |      |      |   |\n"
                               "|    ------ ------    |            |   S------T------U   |\n"
                               "|          |          |            |          |          |\n"
                               " ---------- ----------X            V----------W----------X\n";

} // namespace

// Unplaced pieces are shown as the player's digit, once for each piece, so a fresh game prints
// nine of each.
TEST(Render, FreshGame) {
    GamePtr game = make_game();
    EXPECT_EQ(rendered(*game), header + "Player 0: 000000000\nPlayer 1: 111111111\n\n" + legend +
                                   empty_board + "\nPlayer 0's move (X).\n");
}

// A player with nothing left to place gets no line at all. The board is the same in all three
// cases, so just the counts and the player to move change the output.
TEST(Render, UnplacedLinesFollowTheCounts) {
    EXPECT_EQ(rendered(*make_game(state(1, 0, 1, "AGX", "CQ"))),
              header + "Player 1: 1\n\n" + legend + some_board + "\nPlayer 1's move (O).\n");
    // Two pieces left for player 0 give "00".
    EXPECT_EQ(rendered(*make_game(state(0, 2, 0, "AGX", "CQ"))),
              header + "Player 0: 00\n\n" + legend + some_board + "\nPlayer 0's move (X).\n");
    // When both counts are 0, the blank line after them goes too, and the legend comes straight
    // after the header.
    EXPECT_EQ(rendered(*make_game(state(1, 0, 0, "AGX", "CQ"))),
              header + legend + some_board + "\nPlayer 1's move (O).\n");
}

// X places its last piece on A, so the position becomes the one in some_board, with one piece left
// for O. The lower-case letter in the move is still drawn as the piece X.
TEST(Render, ShowsTheMoveJustMadeAndChangesNothing) {
    GamePtr game = make_game(state(0, 1, 1, "GX", "CQ"));
    ASSERT_EQ(game->move(" a.").status, Continue);
    const std::string once = rendered(*game);
    EXPECT_EQ(once, header + "Player 1: 1\n\n" + legend + some_board + "\nPlayer 1's move (O).\n");
    // A second drawing must match the first, and the serialized state below must show the move and
    // nothing else.
    EXPECT_EQ(rendered(*game), once);
    EXPECT_EQ(game->serialize(), state(1, 0, 1, "AGX", "CQ"));
}

TEST(Render, MoveFormatIsOneLine) {
    GamePtr game = make_game();
    // The format text does not depend on the position, so a fresh game will do.
    const std::string help = capture_stdout([](const Game& g) { g.expectedFormat(); }, *game);
    EXPECT_EQ(
        help,
        "A move consists of three parts, represented as three characters, followed by a newline. "
        "The first character specifies the piece to move or a space or dot if an unplaced piece is "
        "used. The second character specifies the place to put the piece. The third character "
        "specifies an opponent's piece to remove, or a space or dot if this is not appropriate.\n");
    // Counts the final newline too. The expected text above is joined from several literals, and
    // the fixed length guards against a blank lost or doubled at a seam in both texts.
    EXPECT_EQ(help.size(), 350u);
}
