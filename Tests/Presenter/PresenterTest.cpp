// The presenter as the host uses it: loaded with dlopen beside the module,
// asked about positions of the module's own games.

#include "Presenter.h"
#include "Board.h"
#include "LoadedModule.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using testing_support::state;

// The plugin, loaded once and kept for the whole process.
void* presenter_library() {
    // The static initialiser calls dlopen once, and a null handle from a failed load is kept as
    // well. RTLD_NOW resolves the plugin's symbols at load time, so a missing one fails here and
    // not in the middle of a test. The handle is never closed, because the shared presenter's code
    // must stay mapped until that object is destroyed at exit.
    static void* const library = dlopen(MORRIS_PRESENTER_FILE, RTLD_NOW | RTLD_LOCAL);
    return library;
}

std::unique_ptr<Presenter> make_presenter() {
    void* library = presenter_library();
    if (!library) throw std::runtime_error(dlerror());
    // dlsym returns an untyped address, so PresenterCreateFunction has to match the plugin's real
    // signature; the compiler cannot check it.
    auto create = reinterpret_cast<PresenterCreateFunction>(dlsym(library, "presenter_create"));
    if (!create) throw std::runtime_error("no presenter_create");
    // The unique_ptr owns the created object and deletes it through Presenter.
    return std::unique_ptr<Presenter>(create(testing_support::morris_create()));
}

// One presenter serves the whole test program, so each query passes its own start state and moves.
// If make_presenter throws, the static stays uninitialised and the next call tries again.
Presenter& presenter() {
    static const std::unique_ptr<Presenter> loaded = make_presenter();
    return *loaded;
}

// A row for both Describe and EndReason. An empty expected text means that the presenter has
// nothing to say.
struct Case {
    const char* name;
    std::string state;
    std::vector<std::string> moves;
    std::string expected;
    // The player who is addressed as "you". With -1 both sides are named by letter, as in "O's
    // piece". EndReason does not use it.
    int viewer = -1;
};

// GoogleTest finds this overload through the namespace of Case, so it has to stay beside the type.
// Without it a failure would print the raw bytes of the row.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// The result becomes part of the test's name, so within a suite the labels must be unique and made
// of letters, digits and underscores.
std::string case_name(const testing::TestParamInfo<Case>& info) { return info.param.name; }

// The position before the last move, its sentence and notes.
class Describe : public testing::TestWithParam<Case> {};

TEST_P(Describe, TheLastMove) {
    const Case& c = GetParam();
    EXPECT_EQ(presenter().describeMove(c.state, c.moves, c.viewer), c.expected);
}

// In the third row O moves K to J, which completes A-J-V with the pieces on A and V. B belongs to
// X, and the viewer is 0, so the sentence says "your piece". The rows for F and C show that an
// unreadable removal letter counts as no removal, and that the advice to name a piece appears when
// a mill was closed.
INSTANTIATE_TEST_SUITE_P(
    Presenter, Describe,
    testing::Values(
        Case{"Placing", "", {" A."}, "X places on A.\n"},
        Case{"SecondPlacing", "", {" A.", " b."}, "O places on B.\n"},
        Case{"StepClosingAMillAndRemovingYours",
             state(1, 0, 0, "BDGT", "AVK"),
             {"KJB"},
             "O moves from K to J, closes the mill A-J-V and removes your piece on B.\n",
             0},
        Case{"MillWithoutRemoval",
             state(0, 7, 7, "AB", "JK"),
             {" C."},
             "X places on C and closes the mill A-B-C without removing.\n"
             "No piece of O was removed: name one as the third character to remove it.\n"},
        Case{"RemovalLetterThatIsNoPlace",
             "",
             {".Fz"},
             "X places on F.\n\"z\" is not a place, so it was read as no removal.\n"},
        Case{"MillAndARemovalLetterThatIsNoPlace",
             state(0, 7, 7, "AB", "JK"),
             {".C#"},
             "X places on C and closes the mill A-B-C without removing.\n"
             "\"#\" is not a place, so no piece was removed.\n"
             "No piece of O was removed: name one as the third character to remove it.\n"},
        Case{"Flight", state(0, 0, 0, "ABD", "JKMN"), {"DX."}, "X flies from D to X.\n"},
        Case{"TwoMillsAtOnce",
             state(0, 5, 5, "ABOX", "JKVW"),
             {" CJ"},
             "X places on C, closes the mills A-B-C and C-O-X and removes O's piece on J.\n"},
        Case{"NoMoveYet", "", {}, ""}),
    case_name);

// The whole game, and why it ended.
class EndReason : public testing::TestWithParam<Case> {};

TEST_P(EndReason, AfterTheLastMove) {
    const Case& c = GetParam();
    EXPECT_EQ(presenter().endReason(c.state, c.moves), c.expected);
}

// In the first row X places its last piece on C, closes A-B-C and takes J, which leaves O with K
// and L and nothing to place. In "Blocked" the step to V shuts J in, the last of O's four pieces
// with a way out. In "Repetition" moves 3 and 4 undo moves 1 and 2, so move 5 brings back the
// position after move 1.
INSTANTIATE_TEST_SUITE_P(
    Presenter, EndReason,
    testing::Values(
        Case{"DownToTwoPieces",
             state(0, 1, 0, "AB", "JKL"),
             {" CJ"},
             "X wins: O is down to two pieces.\n"},
        Case{"Blocked", state(0, 0, 0, "EOKW", "ABCJ"), {"WV."}, "X wins: O cannot move.\n"},
        Case{"Repetition",
             state(0, 0, 0, "AMSW", "CKPU"),
             {"AB.", "CO.", "BA.", "OC.", "AB."},
             "Draw: the position after move 5 repeats the one after move 1.\n"},
        Case{"GoesOn", state(0, 0, 0, "AMSW", "CKPU"), {"AB.", "CO."}, ""}),
    case_name);

// A typed text read against the legal moves: the move meant and the message.
struct ReadCase {
    const char* name;
    std::string state;
    std::vector<std::string> moves;
    std::string typed;
    // The move in the module's three-character form. It is empty when the typed text does not
    // settle on one legal move.
    std::string move;
    std::string message;
    // What the module would answer to the move: Draw when it repeats a position. It is compared
    // when a move is expected, and a row without one leaves it open.
    std::int32_t status = Continue;
};

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class Read : public testing::TestWithParam<ReadCase> {};

TEST_P(Read, AgainstTheLegalMoves) {
    const ReadCase& c = GetParam();
    const PresenterReading reading = presenter().read(c.state, c.moves, c.typed);
    EXPECT_EQ(reading.move, c.move);
    EXPECT_EQ(reading.message, c.message);
    if (!c.move.empty()) {
        EXPECT_EQ(reading.status, c.status);
    }
}

// Four pieces each and none left to place, so both sides step along the lines and cannot fly.
const std::string moving = state(0, 0, 0, "AMSW", "CKPU");

// "a1" is place V, and on an empty board it becomes a placement there. In "TwoPiecesCanGoThere"
// both A and C border B, so the reading offers both and picks neither. In "Taken" X has nine legal
// moves, of which the message lists six before the dots. In "Repeats" four moves have led back to
// the start, so AB. reaches the position after move 1 again and the status is Draw.
INSTANTIATE_TEST_SUITE_P(
    Presenter, Read,
    testing::Values(
        ReadCase{"Coordinate", "", {}, "a1", ".V.", "Did you mean \".V.\"? (a1 is V)"},
        ReadCase{"UpperCaseCoordinate", "", {}, "G7", ".C.", "Did you mean \".C.\"? (g7 is C)"},
        ReadCase{"OnePlace", "", {}, "a", ".A.", "Did you mean \".A.\"?"},
        ReadCase{"Dash", moving, {}, "a-b", "AB.", "Did you mean \"AB.\"?"},
        ReadCase{"TwoLetters", moving, {}, "AB", "AB.", "Did you mean \"AB.\"?"},
        ReadCase{"CoordinatesOfAStep",
                 moving,
                 {},
                 "a7 d7",
                 "AB.",
                 "Did you mean \"AB.\"? (a7 is A, d7 is B)"},
        ReadCase{"ClosesAMill",
                 state(0, 7, 7, "AB", "JK"),
                 {},
                 "c",
                 ".C.",
                 "Did you mean \".C.\"? It closes a mill: add the piece to remove as the third "
                 "character, such as \".CK\"."},
        ReadCase{"PlaceAndRemoval",
                 state(0, 7, 7, "AB", "JK"),
                 {},
                 "C-K",
                 ".CK",
                 "Did you mean \".CK\"?"},
        ReadCase{"TwoPiecesCanGoThere",
                 state(0, 0, 0, "ACMS", "DKPU"),
                 {},
                 "b",
                 "",
                 "Did you mean one of \"AB.\", \"CB.\"?"},
        ReadCase{"Taken",
                 moving,
                 {},
                 "a1-c3",
                 "",
                 "No legal move matches \"a1-c3\" (a1 is V, c3 is P); legal now: \"AB.\", "
                 "\"AJ.\", \"MI.\", \"MN.\", \"MR.\", \"ST.\", ..."},
        ReadCase{"NotAPlace", "", {}, "zz9", "", ""},
        ReadCase{"CoordinateOffTheLines",
                 "",
                 {},
                 "c1",
                 "",
                 "c1 is no place of the board (type \"help\" for the places)."},
        ReadCase{"ThreeCharactersNoLegalMoveMatches", moving, {}, "AC.", "", ""},
        ReadCase{"TrailingSpace", "", {}, " A. ", ".A.", "Did you mean \".A.\"?"},
        ReadCase{"Repeats",
                 moving,
                 {"AB.", "CO.", "BA.", "OC."},
                 "ab",
                 "AB.",
                 "Did you mean \"AB.\"?",
                 Draw}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// The module's drawing of the position after `moves`.
std::string drawing_after(const std::string& start, const std::vector<std::string>& moves) {
    const testing_support::GamePtr game = testing_support::make_game(start);
    // The test is against Invalid and not for Continue, since a move that ends the game is a
    // proper last move as well.
    for (const std::string& move : moves) EXPECT_NE(game->move(move).status, Invalid) << move;
    return testing_support::capture_stdout([](const Game& g) { g.renderBoard(); }, *game);
}

// Splits at each newline and drops it. Empty lines inside the text are kept, but a newline at the
// end adds no further line: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         at = end + 1, end = text.find('\n', at))
        lines.push_back(text.substr(at, end - at));
    // A last line without a newline still counts.
    if (at < text.size()) lines.push_back(text.substr(at));
    return lines;
}

// The marks of a move, by the key of the board line they end: the rest of
// the drawing stays exactly as the module drew it.
struct MarkCase {
    const char* name;
    std::string state;
    std::vector<std::string> moves;
    std::map<std::string, std::string> marks; // key part of the line -> its mark
};

void PrintTo(const MarkCase& c, std::ostream* out) { *out << c.name; }

class Marks : public testing::TestWithParam<MarkCase> {};

// The expected lines are built from the module's own drawing: a line that ends with a listed key
// gets three blanks and its mark, and any other line must come back unchanged.
TEST_P(Marks, EndTheLinesOfTheMovesPlaces) {
    const MarkCase& c = GetParam();
    const std::string drawing = drawing_after(c.state, c.moves);
    const std::string marked = presenter().annotateBoard(c.state, c.moves, drawing);
    const std::vector<std::string> own = lines_of(drawing);
    const std::vector<std::string> lines = lines_of(marked);
    // This has to stop the test on failure, because the loop below indexes both vectors with the
    // same i.
    ASSERT_EQ(lines.size(), own.size()) << marked;
    EXPECT_EQ(marked.back(), '\n');
    std::size_t found = 0;
    for (std::size_t i = 0; i < own.size(); ++i) {
        std::string expected = own[i];
        for (const auto& [key, mark] : c.marks)
            if (own[i].size() >= key.size() &&
                own[i].compare(own[i].size() - key.size(), key.size(), key) == 0) {
                expected += "   " + mark;
                ++found;
            }
        EXPECT_EQ(lines[i], expected);
        // The marked board has to fit a terminal of 80 columns. A board line has 58 characters, so
        // even "< H, x G" with its three blanks ends at 69.
        EXPECT_LE(lines[i].size(), 80u);
    }
    // Each key must have matched exactly one line in total, so a mistyped key cannot pass
    // unnoticed.
    EXPECT_EQ(found, c.marks.size()) << drawing;
}

// The right-hand half of the five kinds of line used below, 23 characters each. Pieces appear in
// the left half, so these endings stay the same in every position.
const std::string top = "A----------B----------C";
const std::string middle_top = "|   D------E------F   |";
const std::string inner_top = "|   |   G--H--I   |   |";
const std::string across = "J---K---L     M---N---O";
const std::string bottom = "V----------W----------X";

// A placing is marked "< A" and a removal "x B". A step within one line gives a single mark, "K >
// J"; across two lines it is split into "A >" at the source and "> J" at the target. The "#" in
// ".C#" names no place, so no removal is marked.
INSTANTIATE_TEST_SUITE_P(
    Presenter, Marks,
    testing::Values(MarkCase{"Placing", "", {" A."}, {{top, "< A"}}},
                    MarkCase{"PlacingInLowerCase", "", {" A.", " w."}, {{bottom, "< W"}}},
                    MarkCase{"StepOnOneLineAndARemovalOnAnother",
                             state(1, 0, 0, "BDGT", "AVK"),
                             {"KJB"},
                             {{across, "K > J"}, {top, "x B"}}},
                    MarkCase{"StepAcrossLines", moving, {"AJ."}, {{top, "A >"}, {across, "> J"}}},
                    MarkCase{"Flight",
                             state(0, 0, 0, "ABD", "JKMN"),
                             {"DX."},
                             {{middle_top, "D >"}, {bottom, "> X"}}},
                    MarkCase{"PlacingAndARemovalOnOneLine",
                             state(0, 7, 7, "BE", "GK"),
                             {" HG"},
                             {{inner_top, "< H, x G"}}},
                    MarkCase{
                        "MillWithoutRemoval", state(0, 7, 7, "AB", "JK"), {".C#"}, {{top, "< C"}}},
                    MarkCase{"NoMoveYet", "", {}, {}}),
    [](const testing::TestParamInfo<MarkCase>& info) { return std::string(info.param.name); });

// The drawing's own key says which line shows a place: each place is marked
// on the one line whose key, on the right, holds its letter.
TEST(Presenter, EveryPlaceIsMarkedOnTheLineOfItsKey) {
    for (char p = 'A'; p <= 'X'; ++p) {
        // One placing on an empty board, so a single mark is due.
        const std::vector<std::string> moves{std::string{' ', p, '.'}};
        const std::string drawing = drawing_after("", moves);
        const std::vector<std::string> own = lines_of(drawing);
        const std::vector<std::string> lines =
            lines_of(presenter().annotateBoard("", moves, drawing));
        ASSERT_EQ(lines.size(), own.size());
        int marked = 0;
        for (std::size_t i = 0; i < own.size(); ++i) {
            if (lines[i] == own[i]) continue;
            ++marked;
            EXPECT_EQ(lines[i], own[i] + "   < " + p);
            // Without this check the subtraction below could wrap around on a short line.
            ASSERT_GE(own[i].size(), 23u);
            // The search covers the last 23 characters, the key alone. In the picture to the left
            // O and X can also be pieces.
            EXPECT_NE(own[i].substr(own[i].size() - 23).find(p), std::string::npos) << own[i];
        }
        EXPECT_EQ(marked, 1) << p;
    }
}

// What is no drawing of a board, shows a place twice or leaves no room for
// the mark stays as it is.
TEST(Presenter, MarksOnlyWhereTheDrawingAllows) {
    const std::vector<std::string> moves{" A."};
    // The first text has no picture beside its letter A, and the third shows A twice. The last has
    // 75 characters, and the six of "   < A" would bring it to 81, one more than fits.
    const std::vector<std::string> unmarked{"Nine Men's Morris\nA\n", "", "O A\nO A\n",
                                            "O" + std::string(73, ' ') + "A\n"};
    for (const std::string& drawing : unmarked)
        EXPECT_EQ(presenter().annotateBoard("", moves, drawing), drawing);
    // Any layout of a picture beside its key will do, when the mark fits.
    EXPECT_EQ(presenter().annotateBoard("", moves, "O A\n"), "O A   < A\n");
    // One blank fewer gives 74 + 6 = 80 characters, which just fits. The text has no final newline
    // and gets none.
    EXPECT_EQ(presenter().annotateBoard("", moves, "O" + std::string(72, ' ') + "A"),
              "O" + std::string(72, ' ') + "A   < A");
}

TEST(Presenter, RefusedRecordIsAnInvalidArgument) {
    // The second " A." lands on a taken place. The whole record is refused, although the last move
    // would be legal by itself.
    EXPECT_THROW(presenter().describeMove("", {" A.", " A.", " B."}, -1), std::invalid_argument);
    EXPECT_THROW(presenter().endReason("nonsense", {}), std::invalid_argument);
    EXPECT_THROW(presenter().annotateBoard("", {" A.", " A."}, "O A\n"), std::invalid_argument);
}

TEST(Presenter, HelpHasExamplesAndEveryPlace) {
    const std::string help = presenter().help();
    // The quotes are part of the searched text, so the help has to show these moves quoted, with
    // the leading blank of " A." visible.
    for (const char* example : {"\" A.\"", "\"AB.\"", "\"OCS\"", "A=a7", "V=a1", "X=g1"})
        EXPECT_NE(help.find(example), std::string::npos) << example;
}

// The legend's coordinates lie on the board's lines: neighbours and mills
// share a file or a rank, and no two places share a coordinate.
TEST(Presenter, CoordinatesFollowTheLines) {
    const std::string help = presenter().help();
    std::map<char, std::string> at;
    for (char p = 'A'; p <= 'X'; ++p) {
        // The blank in front keeps the search to a whole legend entry such as " A=a7".
        const std::size_t found = help.find(std::string(" ") + p + "=");
        ASSERT_NE(found, std::string::npos) << p;
        // Skips the blank, the letter and "=", then takes file and rank: " A=a7" gives "a7".
        at[p] = help.substr(found + 3, 2);
    }
    std::set<std::string> distinct;
    for (const auto& [place, where] : at) distinct.insert(where);
    // Two places with the same coordinate would collapse into one entry and make the set smaller
    // than 24.
    EXPECT_EQ(distinct.size(), 24u);
    // Bit p of the set stands for the place 'A' + p. The set must not be empty, since the first
    // place is found from its lowest set bit.
    const auto in_line = [&](morris::Bitboard set) {
        bool file = true;
        bool rank = true;
        const std::string first = at[static_cast<char>('A' + std::countr_zero(set))];
        for (int p = 0; p < morris::place_count; ++p) {
            if (!(set >> p & 1)) continue;
            file = file && at[static_cast<char>('A' + p)][0] == first[0];
            rank = rank && at[static_cast<char>('A' + p)][1] == first[1];
        }
        // Exactly one of the two may hold. A and B are a7 and d7: same rank, different files, so
        // they are in line. Neither holds for a slanting pair, and both would hold only if all the
        // places shared one coordinate.
        return file != rank;
    };
    for (const morris::Bitboard edge : morris::edges) EXPECT_TRUE(in_line(edge)) << edge;
    for (const morris::Bitboard mill : morris::mills) EXPECT_TRUE(in_line(mill)) << mill;
}

} // namespace
