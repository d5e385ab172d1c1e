// Reading and writing the state text.
#include "LoadedModule.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace testing_support;

namespace {

// A state text has fixed offsets: player at 0, the unplaced counts at 2 and 4, the 24 places from
// 6 to 29.
const std::string fresh = "0 9 9\n........................\n";

struct Refused {
    const char* label;
    std::string text;
    std::string message;
};

// Gives the message of the std::runtime_error that make_game throws; any other exception escapes
// and fails the test. "(accepted)" equals none of the expected messages, so a text wrongly
// accepted shows up as a mismatch.
std::string refusal(const std::string& text) {
    try {
        make_game(text);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(accepted)";
}

const std::string places_message = "Initial board contained an invalid value: '";
const std::string places_allowed = "'\nallowed values: 1 0 . \n";
// Both endings start with the quote that closes the offending value. A bad place is quoted as its
// raw character, a bad count as a number.
const std::string counts_allowed = "'\nallowed values: 0 1 2 3 4 5 6 7 8 9 \n";

} // namespace

TEST(StateText, WritesAndReadsBack) {
    // The last text fills all 24 places with player 0's pieces and must still be accepted: the
    // number of pieces is not checked.
    for (const std::string& text : {fresh, state(1, 0, 0, "", ""), state(0, 3, 7, "ABCX", "DEFW"),
                                    std::string("1 0 0\n000000000000000000000000\n")}) {
        GamePtr game = make_game(text);
        EXPECT_EQ(game->serialize(), text);
        EXPECT_EQ(make_game(game->serialize())->serialize(), text);
    }
    EXPECT_EQ(make_game(state(1, 2, 0, "", ""))->currentPlayer(), 1);
}

TEST(StateText, ExaminesOnlyTheFields) {
    const std::string text = state(1, 4, 5, "AGX", "BQ");
    // x, y and z replace the separators at offsets 1, 3 and 5, which serialize() writes back in
    // their usual form.
    const std::string odd = "1x4y5z" + text.substr(6, 24); // 30 characters, no final line feed
    EXPECT_EQ(make_game(odd)->serialize(), text);
    EXPECT_EQ(make_game(text + "anything \x01\xff at all\n\n")->serialize(), text);
}

TEST(StateText, RefusesBadTexts) {
    const std::string board = fresh.substr(6);
    // Player and counts are reported as the character minus '0': ':' gives 58 - 48 = 10 and 'A'
    // gives 17. A negative result for the player appears as unsigned 32-bit: a blank gives 32 - 48
    // = -16, so 4294967280, and byte 255, read as -1, gives -49, so 4294967247. In the CR LF case
    // the carriage return falls on the ignored offset 5 and the line feed on the first place. The
    // last two cases hold several bad fields and fix the order of checking: player, counts,
    // places.
    const Refused cases[] = {
        {"short", "0 9 9\n", "Initial board state to small: '0 9 9\n'"},
        {"29 characters", fresh.substr(0, 29),
         "Initial board state to small: '" + fresh.substr(0, 29) + "'"},
        {"blanks", std::string(10, ' '), "Initial board state to small: '          '"},
        {"player 5", "5 9 9\n" + board,
         "Initial board current player contained an invalid value: '5'\nallowed values: 0 1 \n"},
        {"player 2", "2 9 9\n" + board,
         "Initial board current player contained an invalid value: '2'\nallowed values: 0 1 \n"},
        {"player blank", "  9 9\n" + board,
         "Initial board current player contained an invalid value: '4294967280'\nallowed values: 0 "
         "1 \n"},
        {"player byte 255", "\xff 9 9\n" + board,
         "Initial board current player contained an invalid value: '4294967247'\nallowed values: 0 "
         "1 \n"},
        {"count 0 colon", "0 : 9\n" + board,
         "Initial board unplaced pieces of player 0 contained an invalid value: '10" +
             counts_allowed},
        {"count 1 colon", "0 9 :\n" + board,
         "Initial board unplaced pieces of player 1 contained an invalid value: '10" +
             counts_allowed},
        {"place x", "0 9 9\n...x....................\n", places_message + "x" + places_allowed},
        {"place X last", "0 9 9\n.......................X\n",
         places_message + "X" + places_allowed},
        {"place high byte", "0 9 9\n\xe9.......................\n",
         places_message + "\xe9" + places_allowed},
        {"CR LF", "0 9 9\r\n" + board, places_message + "\n" + places_allowed},
        {"first bad field wins", "7 : :\n" + std::string(24, '2'),
         "Initial board current player contained an invalid value: '7'\nallowed values: 0 1 \n"},
        {"count before places", "0 9 A\n" + std::string(24, '2'),
         "Initial board unplaced pieces of player 1 contained an invalid value: '17" +
             counts_allowed},
    };
    for (const Refused& c : cases) EXPECT_EQ(refusal(c.text), c.message) << c.label;
}

TEST(StateText, HistoryIsNotCarried) {
    // The shuttle below repeats its first position on the fifth move; a game
    // rebuilt from the state text after four moves has forgotten it.
    const char* moves[] = {"AB.", "CO.", "BA.", "OC."};
    // OC. restores the starting board with the same side to move, yet must return Continue: the
    // start itself does not count as an earlier position. The draw comes when AB. recreates the
    // position after move 1.
    GamePtr game = make_game(state(0, 0, 0, "AERV", "CKPX"));
    for (const char* m : moves) ASSERT_EQ(game->move(m).status, Continue) << m;
    GamePtr resumed = make_game(game->serialize());
    EXPECT_EQ(game->move("AB.").status, Draw);
    EXPECT_EQ(resumed->move("AB.").status, Continue);
}
