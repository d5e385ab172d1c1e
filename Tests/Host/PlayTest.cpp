// The host played as a user plays it: the built executable with the real
// module, moves on standard input.
#include "Games.h"
#include "HostProcess.h"
#include "Record.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace host_testing;

// The tests find and count drawings by this exact text, so a change to the module's title has to
// be made here too. The leading newline is part of it.
const std::string board_title = "\nNine Men's Morris\n=================\n";

// The board drawings in the output, each up to the next one or the end.
std::vector<std::string> boards(const std::string& out) {
    // Whatever comes before the first title, such as the name and the move format, is dropped.
    // Output without a title gives an empty list.
    std::vector<std::string> found;
    std::size_t at = out.find(board_title);
    while (at != std::string::npos) {
        // Starting one past `at` keeps the search from finding the same title again and looping
        // forever.
        const std::size_t next = out.find(board_title, at + 1);
        found.push_back(out.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return found;
}

// A board drawing without the lines printed after it.
std::string drawing(const std::string& board) {
    // The phrase searched for is 9 characters and "X).\n" adds 4, so 13 keeps the whole line that
    // names the mover. What follows it, such as the sentence about the next move, is cut. Without
    // the phrase the text is returned whole.
    const std::size_t end = board.find("'s move (");
    return board.substr(0, end == std::string::npos ? end : end + 13);
}

// Added once a game after a refused move.
const std::string help_pointer = "(type \"help\" for how to write a move)\n";

bool ends_with(const std::string& text, const std::string& end) {
    // The length is compared first because the subtraction on the next line would wrap around for
    // a text shorter than `end`.
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(HostPlay, StartsWithTheNameAndTheMoveFormat) {
    const Outcome outcome = run_host({}, "quit\n");
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.err, "");
    // rfind with position 0 can match at the very start alone, so this checks a prefix and not
    // just that the text occurs.
    EXPECT_EQ(outcome.out.rfind(
                  "Nine Men's Morris\n\nA move consists of three parts, represented as three "
                  "characters, followed by a newline.",
                  0),
              0u)
        << outcome.out;
    ASSERT_EQ(boards(outcome.out).size(), 1u);
    EXPECT_TRUE(ends_with(outcome.out, "Player 0's move (X).\n"));
}

TEST(HostPlay, ScriptedGameEndsWithTheWinner) {
    // 18 placements and 11 moves make 29 lines of input, so 30 drawings are expected below.
    const Moves game = concat(placing, to_win);
    // Lines after the end of the game are not read.
    const Outcome outcome = run_host({}, lines(game) + "XW.\n");
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(ends_with(outcome.out, "Player 1's move (O).\nX moves from O to C, closes the mill "
                                       "A-B-C and removes O's piece on U.\nX wins: O is "
                                       "down to two pieces.\n"))
        << outcome.out;
    // A drawing before every move and one of the final position; no prompts.
    EXPECT_EQ(boards(outcome.out).size(), game.size() + 1);
    EXPECT_EQ(outcome.out.find("X> "), std::string::npos);
    EXPECT_EQ(outcome.out.find("O> "), std::string::npos);
    // The last drawing marks the last move: from O, to C, and the removal.
    const std::string last = boards(outcome.out).back();
    // The last move is "OCU", so the row of O carries its mark as the place left, the row of C as
    // the place reached, and the row of U an x for the piece taken.
    for (const char* line : {"X----------X----------X            A----------B----------C   > C\n",
                             " --- ---      O---O---             J---K---L     M---N---O   O >\n",
                             "|    ------ ------    |            |   S------T------U   |   x U\n"})
        EXPECT_NE(last.find(line), std::string::npos) << line << last;
}

// The computer's move is marked in the drawing beside the module's own key,
// every character of the module's drawing kept: here O's one legal move.
TEST(HostPlay, TheComputersMoveIsMarkedInTheDrawing) {
    const TemporaryDirectory directory;
    // The leading 1 puts O on move, and the 24 characters stand for the places A to X: O has A, B,
    // C and D, X has E, J and O. The pieces on A, B and C have no free neighbour and D has only K,
    // so the answer does not depend on the engine's level or time.
    write_file(directory.path("start.state"), "1 0 0\n11110....0....0.........\n");
    const Outcome outcome = run_host({"--state", directory.path("start.state"), "--computer", "O",
                                      "--level", "1", "--think", "50"},
                                     "quit\n");
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    const std::vector<std::string> drawn = boards(outcome.out);
    // One drawing of the start and one after the computer's move; "quit" is then read on X's turn.
    ASSERT_EQ(drawn.size(), 2u) << outcome.out;
    // Before any move, nothing to mark.
    EXPECT_EQ(drawn[0].find('<'), std::string::npos) << drawn[0];
    EXPECT_EQ(drawn[0].find('>'), std::string::npos) << drawn[0];
    // The expected marks are "D >" for the place left and "> K" for the place reached, both to the
    // right of the key. The sentence about O's move is cut off by drawing() and checked on its own
    // below.
    EXPECT_EQ(drawing(drawn[1]),
              board_title +
                  "\nCurrent board situation on the left,\nletters for identifying the places on "
                  "the right:\n\n"
                  "O----------O----------O            A----------B----------C\n"
                  "|          |          |            |          |          |\n"
                  "|    ------X------    |            |   D------E------F   |   D >\n"
                  "|   |      |      |   |            |   |      |      |   |\n"
                  "|   |    -- --    |   |            |   |   G--H--I   |   |\n"
                  "|   |   |     |   |   |            |   |   |     |   |   |\n"
                  "X---O---       --- ---X            J---K---L     M---N---O   > K\n"
                  "|   |   |     |   |   |            |   |   |     |   |   |\n"
                  "|   |    -- --    |   |            |   |   P--Q--R   |   |\n"
                  "|   |      |      |   |            |   |      |      |   |\n"
                  "|    ------ ------    |            |   S------T------U   |\n"
                  "|          |          |            |          |          |\n"
                  " ---------- ----------             V----------W----------X\n"
                  "\nPlayer 0's move (X).\n");
    EXPECT_TRUE(
        ends_with(outcome.out, "Player 0's move (X).\nO plays \"DK.\": moves from D to K.\n"))
        << outcome.out;
}

TEST(HostPlay, RepeatedPositionIsADraw) {
    // X goes from C to O and back, O from V to W and back. These 4 moves after the 18 placements
    // restore the position after move 18. The input has no "quit", so the exit code 0 comes from
    // the game's end.
    const Outcome outcome = run_host({}, lines(concat(placing, to_draw)));
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(ends_with(outcome.out, "\nO moves from W to V.\nDraw: the position after move 22 "
                                       "repeats the one after move 18.\n"))
        << outcome.out;
}

TEST(HostPlay, RefusedMoveIsExplainedAndTheSamePlayerMovesAgain) {
    // Two of the five lines are accepted, which gives the start and two more drawings. A refused
    // move draws no board, so its message lands in the text after the drawing before it.
    const Outcome outcome = run_host({}, " A.\n A.\n B.\n B.\nx\n");
    const std::vector<std::string> drawn = boards(outcome.out);
    ASSERT_EQ(drawn.size(), 3u);
    // The module's message as it is, and the pointer to help only the first time.
    EXPECT_TRUE(
        ends_with(drawn[1], "Player 1's move (O).\nX places on A.\nYou have to move to a free "
                            "place.\n" +
                                help_pointer))
        << drawn[1];
    EXPECT_TRUE(ends_with(drawn[2], "Player 0's move (X).\nO places on B.\nYou have to move to a "
                                    "free place.\nMove too short: 1\nDid you mean \".X.\"?\n"))
        << drawn[2];
    // The input ran out with neither a result nor a "quit", which is told apart from a proper end
    // by this code.
    ASSERT_EQ(outcome.exit_code, 66);
}

TEST(HostPlay, RefusedMoveNamesTheMoverAgain) {
    const Outcome outcome = run_host({}, " A.\n A.\n B.\n");
    const std::vector<std::string> drawn = boards(outcome.out);
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_TRUE(ends_with(drawn[2], "Player 0's move (X).\nO places on B.\n"));
    // The first row has X on A and O on B, so the move after the refusal was played for O and the
    // turn had not passed.
    EXPECT_NE(drawn[2].find("X----------O----------  "), std::string::npos) << drawn[2];
}

// What a move's letters hide gets a line of its own: a removal letter that
// is no place, a mill closed without a removal.
TEST(HostPlay, HiddenEffectsOfAMoveAreSaid) {
    // X takes F, D and E while O takes A and B. The last placement closes a mill with "." as its
    // third character although O has pieces on the board.
    const Outcome outcome = run_host({}, ".Fz\n A.\n D.\n B.\n E.\nquit\n");
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_NE(outcome.out.find("X places on F.\n\"z\" is not a place, so it was read as no "
                               "removal.\n"),
              std::string::npos)
        << outcome.out;
    EXPECT_NE(outcome.out.find("X places on E and closes the mill D-E-F without removing.\nNo "
                               "piece of O was removed: name one as the third character to "
                               "remove it.\n"),
              std::string::npos)
        << outcome.out;
}

struct LineCase {
    // Also used as the name of the generated test, so it must be unique and made of letters,
    // digits or underscores.
    std::string name;
    std::string input;
    std::string reply; // empty: the first move is accepted
};

// GoogleTest calls this when it prints a parameter; the short name replaces a dump of the whole
// struct.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class InputLines : public testing::TestWithParam<LineCase> {};

// Only the line end is taken off a line; everything else reaches the game.
TEST_P(InputLines, ReachTheGameWithoutTheirLineEnd) {
    const Outcome outcome = run_host({}, GetParam().input);
    const std::vector<std::string> drawn = boards(outcome.out);
    // An accepted move shows as a second drawing. A refused one leaves the first drawing alone,
    // followed by the reply and, as it is the first refusal, the pointer to help.
    if (GetParam().reply.empty()) {
        EXPECT_EQ(drawn.size(), 2u) << outcome.out;
    } else {
        ASSERT_EQ(drawn.size(), 1u) << outcome.out;
        EXPECT_TRUE(
            ends_with(drawn[0], "Player 0's move (X).\n" + GetParam().reply + "\n" + help_pointer))
            << drawn[0];
    }
}

// A carriage return is dropped only as part of a line end, and just one of them. " A.\r\r\n"
// therefore reaches the game as 4 characters, and so does " A.\r" with no line feed after it.
// Commands are matched exactly: "Quit" and "quit " are taken for moves of 4 and 5 characters.
INSTANTIATE_TEST_SUITE_P(
    HostPlay, InputLines,
    testing::Values(
        LineCase{"LineFeed", " A.\n", ""}, LineCase{"CarriageReturnLineFeed", " A.\r\n", ""},
        LineCase{"LastLineWithoutLineEnd", " A.", ""},
        LineCase{"TrailingSpaceKept", " A. \n", "Move too long: 4\nDid you mean \".A.\"?"},
        LineCase{"LeadingSpaceKept", "  A.\n", "Move too long: 4\nDid you mean \".A.\"?"},
        LineCase{"OnlyOneCarriageReturnTaken", " A.\r\r\n", "Move too long: 4"},
        LineCase{"LoneCarriageReturnAtEndKept", " A.\r", "Move too long: 4"},
        LineCase{"EmptyLine", "\n", "Move too short: 0"},
        LineCase{"ThreeLettersAreAMove", "hel\n", "Place remaining pieces."},
        LineCase{"CommandsAreCaseSensitive", "Quit\n", "Move too long: 4"},
        LineCase{"CommandsAreWholeLines", "quit \n", "Move too long: 5"}),
    [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

TEST(HostCommands, HelpBoardAndSaveUsage) {
    const Outcome outcome = run_host({}, "help\nboard\nsave\nquit\n");
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_NE(outcome.out.find("Commands (any other line is a move):\n  help"), std::string::npos);
    // The move format once at the start and once with the help.
    const std::string format = "A move consists of three parts";
    // The search begins at the list of commands, so the copy of the format printed at the start
    // cannot satisfy it.
    EXPECT_NE(outcome.out.find(format, outcome.out.find("Commands (")), std::string::npos);
    // The start and the "board" command draw; "help" and a "save" without a file name do not.
    EXPECT_EQ(boards(outcome.out).size(), 2u);
    EXPECT_NE(
        outcome.out.find("Name the file to save to: save FILE (save! FILE replaces a file)\n"),
        std::string::npos);
}

TEST(HostCommands, UndoTakesBackTheLastMoveCaptureIncluded) {
    const TemporaryDirectory directory;
    const std::string saved = directory.path("game.rec");
    const Outcome outcome = run_host({"--save", saved}, " A.\n J.\n B.\n S.\n CJ\nundo\n CS\n");
    const std::vector<std::string> drawn = boards(outcome.out);
    // Drawing 0 is the start, 1 to 5 follow the five moves, 6 follows the undo and 7 the new
    // capture.
    ASSERT_EQ(drawn.size(), 8u);
    EXPECT_EQ(drawing(drawn[6]), drawing(drawn[4])); // after the undo: as before the capture of J
    // Both moves place on C and close the same mill, but one takes J and the other S, so the
    // drawings must differ.
    EXPECT_NE(drawing(drawn[7]), drawing(drawn[5]));
    EXPECT_TRUE(ends_with(drawn[6], "Took back: X places on C, closes the mill A-B-C and "
                                    "removes O's piece on J.\n"))
        << drawn[6];
    const host::GameRecord record = host::read_record(read_file(saved));
    // The undone " CJ" has left no trace in the file, and the move made in its place stands fifth.
    EXPECT_EQ(record.moves, (Moves{" A.", " J.", " B.", " S.", " CS"}));
}

// The --save file follows undo and redo at once, not only the next move.
TEST(HostCommands, UndoAndRedoReachTheSaveFile) {
    const TemporaryDirectory directory;
    const std::string saved = directory.path("game.rec");
    const Outcome undone = run_host({"--save", saved}, " A.\n J.\nundo\nquit\n");
    EXPECT_EQ(undone.exit_code, 0);
    // No move follows the undo, so the file can hold this text only if the undo itself was saved.
    EXPECT_EQ(read_file(saved), "game-record 1\nstate \"\"\nmove \" A.\"\nend\n");
    // The file is left from the run above, hence --force. Two undos empty the record and the redo
    // brings back " A.".
    run_host({"--save", saved, "--force"}, " A.\n J.\nundo\nundo\nredo\nquit\n");
    EXPECT_EQ(host::read_record(read_file(saved)).moves, Moves{" A."});
}

TEST(HostCommands, RedoReplaysWhatUndoTookBack) {
    // The two undos leave " A."; the first redo brings back " J." and the second " B.", each
    // followed by a listing. The third finds nothing left.
    const Outcome outcome =
        run_host({}, " A.\n J.\n B.\nundo\nundo\nredo\nmoves\nredo\nmoves\nredo\n");
    const std::string two = "1. \" A.\" X places on A.\n2. \" J.\" O places on J.\n";
    EXPECT_NE(outcome.out.find(two), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find(two + "3. \" B.\" X places on B.\n"), std::string::npos);
    EXPECT_NE(outcome.out.find("Took back: X places on B.\n"), std::string::npos);
    EXPECT_NE(outcome.out.find("Replayed: O places on J.\n"), std::string::npos);
    EXPECT_NE(outcome.out.find("There is no move to redo.\n"), std::string::npos);
    // A new move ends what redo can bring back.
    const Outcome after = run_host({}, " A.\n J.\nundo\n V.\nredo\nmoves\n");
    // The refusal and the list are matched as one piece of text, which shows that " V." took the
    // place of " J." as move 2 and that the failed redo added nothing.
    EXPECT_NE(after.out.find("There is no move to redo.\n1. \" A.\" X places on A.\n"
                             "2. \" V.\" O places on V.\n"),
              std::string::npos)
        << after.out;
}

TEST(HostCommands, MovesBeforeAnyMove) {
    const Outcome outcome = run_host({}, "moves\nquit\n");
    EXPECT_NE(outcome.out.find("No move has been made yet.\n"), std::string::npos);
}

TEST(HostCommands, UndoWithoutMovesSaysSo) {
    const Outcome outcome = run_host({}, "undo\nquit\n");
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_NE(outcome.out.find("There is no move to undo.\n"), std::string::npos);
}

// Undo replays the game, so the positions seen before it still count for a
// repetition.
TEST(HostCommands, UndoKeepsThePositionsSeen) {
    // The undone "OC." is made again as move 21, so "WV." is move 22. Had the undo lost the
    // earlier positions, the one after move 18 would be unknown and no draw would be announced.
    const Moves moves = concat(placing, {"CO.", "VW.", "OC.", "undo", "OC.", "WV."});
    const Outcome outcome = run_host({}, lines(moves));
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_TRUE(ends_with(outcome.out, "\nO moves from W to V.\nDraw: the position after move 22 "
                                       "repeats the one after move 18.\n"))
        << outcome.out;
}

TEST(HostCommands, SaveWritesARecordThatResumes) {
    const TemporaryDirectory directory;
    const std::string saved = directory.path("game.rec");
    // This run has no --save option: the file comes from the command alone.
    const Outcome first = run_host({}, " A.\n J.\nsave " + saved + "\nquit\n");
    EXPECT_EQ(first.exit_code, 0);
    EXPECT_NE(first.out.find("Saved the game in '" + saved + "'.\n"), std::string::npos);
    EXPECT_EQ(read_file(saved), "game-record 1\nstate \"\"\nmove \" A.\"\nmove \" J.\"\nend\n");

    const Outcome resumed = run_host({"--resume", saved}, " B.\n");
    const std::vector<std::string> drawn = boards(resumed.out);
    // The first drawing is the position reached by the record and the second follows " B."; the
    // start of the game is not drawn again.
    ASSERT_EQ(drawn.size(), 2u);
    // X stands on A and B, so the resumed game gave the third move to X, as the two recorded moves
    // require.
    EXPECT_NE(drawn[1].find("X----------X---------- "), std::string::npos) << drawn[1];
    EXPECT_NE(drawn[1].find("O---"), std::string::npos) << drawn[1];
}

TEST(HostCommands, SaveToAnUnwritablePlaceKeepsPlaying) {
    const TemporaryDirectory directory;
    // The directories in this path do not exist, so the file cannot be created.
    const std::string saved = directory.path("no/such/dir/game.rec");
    const Outcome outcome = run_host({}, "save " + saved + "\n A.\nquit\n");
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_NE(
        outcome.out.find("Not saved: cannot write '" + saved + "': No such file or directory\n"),
        std::string::npos)
        << outcome.out;
    // The failed save did not end the game: " A." was still accepted and drawn.
    EXPECT_EQ(boards(outcome.out).size(), 2u);
}

TEST(HostSave, StartStateAndMovesAreKept) {
    const TemporaryDirectory directory;
    // The leading 1 lets O move first, with X on A and O on D already.
    const std::string state = "1 5 4\n0..1....................\n";
    write_file(directory.path("start.state"), state);
    const std::string saved = directory.path("game.rec");
    const Outcome outcome =
        run_host({"--state", directory.path("start.state"), "--save", saved}, " B.\n");
    EXPECT_EQ(outcome.exit_code, 66);
    EXPECT_NE(boards(outcome.out).at(0).find("X---------- ----------             A"),
              std::string::npos);
    const host::GameRecord record = host::read_record(read_file(saved));
    // The state text is compared whole, its line breaks included, so the record has to carry them
    // through writing and reading.
    EXPECT_EQ(record.start_state, state);
    EXPECT_EQ(record.moves, Moves{" B."});
}

// Waits until the record in `path` holds `count` moves.
bool wait_for_moves(const std::string& path, std::size_t count) {
    // Up to 1000 tries 10 ms apart, so about 10 seconds before giving up. The count must match
    // exactly, so the caller must have sent no more than `count` moves; a record that has grown
    // past it never matches.
    for (int i = 0; i < 1000; ++i) {
        // A file that is not there yet is read as empty text. A RecordError from read_record
        // counts as "not ready" and leads to another try.
        try {
            if (host::read_record(read_file(path)).moves.size() == count) return true;
        } catch (const host::RecordError&) {}
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A host killed at any time has every accepted move in its --save file, and
// --resume goes on exactly as the game would have, repetition included.
TEST(HostSave, KilledGameResumesWithTheSameContinuation) {
    const TemporaryDirectory directory;
    const std::string saved = directory.path("game.rec");
    // 20 moves come before the kill and 2 after it. The repetition spans the break, so it is found
    // only if the resumed game knows the position after move 18.
    const Moves before = concat(placing, {to_draw[0], to_draw[1]});
    const Moves after = {to_draw[2], to_draw[3]};

    HostProcess host({"--save", saved}, directory);
    host.write(lines(before));
    // The input is still open at this point, so the host waits for a next line and cannot end by
    // itself before the kill.
    ASSERT_TRUE(wait_for_moves(saved, before.size()));
    host.kill_now();
    // Makes sure that the kill ended the host, and not a normal exit.
    EXPECT_EQ(host.wait().signal, SIGKILL);

    // The same file is read and then written on, and this is accepted without --force.
    const Outcome resumed = run_host({"--resume", saved, "--save", saved}, lines(after));
    EXPECT_EQ(resumed.exit_code, 0);
    EXPECT_EQ(resumed.err, "");

    const TemporaryDirectory whole_directory;
    const std::string whole_saved = whole_directory.path("game.rec");
    const Outcome whole = run_host({"--save", whole_saved}, lines(concat(before, after)));
    EXPECT_TRUE(ends_with(whole.out, "\nDraw: the position after move 22 repeats the one "
                                     "after move 18.\n"))
        << whole.out;
    // The resumed run shows the position reached and then exactly what the
    // uninterrupted run showed from there.
    const std::string continuation = resumed.out.substr(resumed.out.find(board_title));
    // The opening text of the resumed run was cut off above, since the whole run printed it long
    // before this point.
    EXPECT_TRUE(ends_with(whole.out, continuation)) << resumed.out;
    // The position after move 20 and one drawing for each of the two remaining moves: 3 in all.
    EXPECT_EQ(boards(resumed.out).size(), 1 + after.size());
    // Equal byte for byte: the record does not show that the game was interrupted.
    EXPECT_EQ(read_file(saved), read_file(whole_saved));
}

// Killed at moments spread over its game, the host always leaves a complete
// record of the moves accepted so far, never a cut or mixed one.
TEST(HostSave, KilledAtAnyMomentLeavesACompleteRecord) {
    const Moves game = concat(placing, to_win);
    for (int round = 0; round < 30; ++round) {
        const TemporaryDirectory directory;
        const std::string saved = directory.path("game.rec");
        HostProcess host({"--save", saved}, directory);
        // Waits for the record without moves. Without this an early kill could come before the
        // file exists, and there would be nothing to read.
        ASSERT_TRUE(wait_for_moves(saved, 0));
        host.write(lines(game));
        // From 0 in the first round to 14.5 ms in the last, in steps of half a millisecond.
        std::this_thread::sleep_for(std::chrono::microseconds(500 * round));
        host.kill_now();
        // Reaps the host before the file is read, so nothing can still be writing to it. The
        // signal is not checked, because in the longer rounds the game may be over before the
        // kill.
        host.wait();
        // A record that cannot be parsed throws here and fails the test.
        const host::GameRecord record = host::read_record(read_file(saved));
        // Must be fatal: the next check steps that many moves into `game` and would run past its
        // end with a longer record.
        ASSERT_LE(record.moves.size(), game.size());
        EXPECT_EQ(record.moves,
                  Moves(game.begin(), game.begin() + static_cast<long>(record.moves.size())));
    }
}

TEST(HostSave, ResumingAFinishedGameShowsTheResult) {
    const TemporaryDirectory directory;
    const std::string saved = directory.path("game.rec");
    // The empty first member is the start state, so the game is replayed from the module's usual
    // start.
    write_file(saved, host::write_record({"", concat(placing, to_win)}));
    // The input is empty, so the result shown can come from the replay alone, and the exit code is
    // 0 and not that of an unfinished game.
    const Outcome outcome = run_host({"--resume", saved});
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(boards(outcome.out).size(), 1u);
    EXPECT_TRUE(ends_with(outcome.out, "\nX wins: O is down to two pieces.\n"));
}

TEST(HostOptions, HelpAndVersion) {
    const Outcome help = run_host({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.out.rfind("Usage: morris [OPTION]...\n", 0), 0u);
    EXPECT_NE(help.out.find("--players N"), std::string::npos);
    const Outcome version = run_host({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    // Only the beginning is compared, so the test holds for whatever version follows.
    EXPECT_EQ(version.out.rfind("morris ", 0), 0u);
}

// The module is found by the path given, wherever it lies.
TEST(HostOptions, ModuleOptionLoadsThatFile) {
    const TemporaryDirectory directory;
    const std::string copy = directory.path("copy.so");
    // read_file and write_file both work in binary mode, so the library is copied unchanged.
    write_file(copy, read_file(MORRIS_MODULE_PATH));
    const Outcome outcome = run_host({"--module", copy}, " A.\nquit\n");
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(boards(outcome.out).size(), 2u);
}

// Without a presenter beside the module the host says only what the module
// and the host itself say, as before there was one.
TEST(HostOptions, WithoutAPresenterThereAreNoSentences) {
    const TemporaryDirectory directory;
    const std::string copy = directory.path("morris.so");
    // The module is the one file copied, so the new directory holds no presenter for the host to
    // find.
    write_file(copy, read_file(MORRIS_MODULE_PATH));
    const Outcome outcome = run_host({"--module", copy}, lines(concat(placing, to_win)));
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    // The same game as in ScriptedGameEndsWithTheWinner, but the result comes without its reason
    // and the last move without a sentence.
    EXPECT_TRUE(ends_with(outcome.out, "Player 1's move (O).\nX wins.\n")) << outcome.out;
    EXPECT_EQ(outcome.out.find("X places on "), std::string::npos);
    // Nor marks in the drawing: the line of A ends with the module's key.
    const std::vector<std::string> drawn = boards(outcome.out);
    // Fatal, because drawn[1] is read next.
    ASSERT_GE(drawn.size(), 2u);
    EXPECT_NE(drawn[1].find("\nX---------- ----------             A----------B----------C\n"),
              std::string::npos)
        << drawn[1];
}

// The host knows nothing of Morris: another game, with moves of one
// character and other names, plays and undoes the same way.
TEST(HostOptions, PlaysAnyModule) {
    const TemporaryDirectory directory;
    const std::string saved = directory.path("game.rec");
    // Five 3s make 15 and the undo goes back to 12; 2 and 3 make 17. "4" is refused, 3 makes 20,
    // the next 3 would make 23 and is refused, and 1 makes 21. The last "3" is not read.
    const Outcome outcome = run_host({"--module", TWENTY_ONE_MODULE, "--save", saved},
                                     "3\n3\n3\n3\n3\nundo\n2\n3\n4\n3\n3\n1\n3\n");
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    // The pointer to help follows the first refusal and not the second. The final drawing names
    // Ann because the module passes the turn on the winning move too.
    EXPECT_EQ(outcome.out, "Twenty-one\n\nType 1, 2 or 3.\n"
                           "Total 0, Ann to add.\nTotal 3, Bob to add.\nTotal 6, Ann to add.\n"
                           "Total 9, Bob to add.\nTotal 12, Ann to add.\nTotal 15, Bob to add.\n"
                           "Total 12, Ann to add.\nTotal 14, Bob to add.\nTotal 17, Ann to add.\n"
                           "Add 1, 2 or 3.\n(type \"help\" for how to write a move)\n"
                           "Total 20, Bob to add.\nThat goes past 21.\n"
                           "Total 21, Ann to add.\nBob wins.\n");
    // These eight moves add up to 21. The undone 3 and the two refused moves are absent.
    EXPECT_EQ(host::read_record(read_file(saved)).moves,
              (Moves{"3", "3", "3", "3", "2", "3", "3", "1"}));
}

} // namespace
