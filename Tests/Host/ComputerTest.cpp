// The host with the computer opponent, run as a user runs it: the engine found
// beside the module, moves and commands on standard input.
#include "HostProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace host_testing;

// Moves on by one character after each hit, so overlapping hits count too: "aa" is found twice in
// "aaa".
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

bool ends_with(const std::string& text, const std::string& end) {
    // The sizes are compared first because their difference is unsigned and would wrap round for a
    // text shorter than the end.
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The output ends with the board (its last line `status`) and then the
// computer's move in words, where the player looks before typing:
// `O plays ".E.": places on E.`
bool ends_with_move_after_board(const std::string& out, const std::string& status,
                                const std::string& player) {
    const std::string tail = status + "\n" + player + " plays \"";
    const std::size_t at = out.rfind(tail);
    if (at == std::string::npos) return false;
    const std::string rest = out.substr(at + tail.size());
    // For `.E.": places on E.` the three move characters fill places 0 to 2, so the closing quote,
    // colon and space must start at 3. The first line break must also be the last character, which
    // rules out any output after the move.
    return rest.compare(3, 3, "\": ") == 0 && rest.find(" on ") != std::string::npos &&
           rest.find('\n') == rest.size() - 1 && ends_with(out, ".\n");
}

// The three characters between the quotes after `prefix`.
std::string quoted_move_after(const std::string& text, const std::string& prefix) {
    const std::size_t at = text.find(prefix + "\"");
    // The 5 is the opening quote, the three characters and the closing quote. A missing or cut-off
    // move gives an empty string, so callers can check for a size of 3. The first match counts,
    // not the latest.
    if (at == std::string::npos || at + prefix.size() + 5 > text.size()) return {};
    return text.substr(at + prefix.size() + 1, 3);
}

TEST(HostComputer, AnswersTheMovesOfThePlayer) {
    // Two moves by the player must bring exactly two replies, after which X is to move again.
    const Outcome outcome =
        run_host({"--computer", "O", "--level", "2", "--think", "50"}, " A.\n B.\nquit\n");
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(count(outcome.out, "O plays \""), 2u) << outcome.out;
    EXPECT_EQ(count(outcome.out, "X plays"), 0u);
    EXPECT_TRUE(ends_with_move_after_board(outcome.out, "Player 0's move (X).", "O"))
        << outcome.out;
    // Piped output stays plain: no thinking indicator.
    EXPECT_EQ(outcome.out.find('\r'), std::string::npos);
    EXPECT_EQ(outcome.out.find("thinking"), std::string::npos);
}

TEST(HostComputer, MovesFirstAsX) {
    // The only input is quit, so the move seen in the output is one the computer made without
    // waiting for the player.
    const Outcome outcome =
        run_host({"--computer", "X", "--level", "1", "--think", "50"}, "quit\n");
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(quoted_move_after(outcome.out, "X plays ").size(), 3u) << outcome.out;
    EXPECT_TRUE(ends_with_move_after_board(outcome.out, "Player 1's move (O).", "X"))
        << outcome.out;
}

TEST(HostComputer, PlaysBothSidesToTheEnd) {
    const Outcome outcome = run_host({"--computer", "both", "--level", "3", "--think", "20"});
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    // Eighteen is nine placements for each side, so the game must last at least as many moves as
    // placing all the pieces takes.
    EXPECT_GE(count(outcome.out, "X plays \"") + count(outcome.out, "O plays \""), 18u);
    // The last line names the end and its reason.
    const std::string last =
        outcome.out.substr(outcome.out.rfind('\n', outcome.out.size() - 2) + 1);
    // The search for the line break starts at size - 2 to skip the one that ends the output, which
    // leaves the whole last line. A draw names a move number that varies, so only the start of
    // that line is compared.
    EXPECT_TRUE(last == "X wins: O is down to two pieces.\n" ||
                last == "O wins: X is down to two pieces.\n" ||
                last == "X wins: O cannot move.\n" || last == "O wins: X cannot move.\n" ||
                last.rfind("Draw: the position after move ", 0) == 0)
        << outcome.out;
}

// The top level on two threads, the setting passed on through the engine.
TEST(HostComputer, PlaysOnTheThreadsAskedFor) {
    const Outcome outcome = run_host({"--computer", "both", "--threads", "2", "--think", "20"}, "");
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    // The same lower bound as in the game above: nine placements for each side.
    EXPECT_GE(count(outcome.out, "X plays \"") + count(outcome.out, "O plays \""), 18u);
}

TEST(HostComputer, HintIsAMoveTheModuleAccepts) {
    // No computer player is named, so both sides are played from the input and the hint is asked
    // for O, after X has placed on A.
    const Outcome asked = run_host({"--level", "5", "--think", "100"}, " A.\nhint\nquit\n");
    EXPECT_EQ(asked.exit_code, 0) << asked.err;
    const std::string hint = quoted_move_after(asked.out, "Hint: ");
    // Stops the test here if there is no hint, since the second session would otherwise send an
    // empty line as O's move.
    ASSERT_EQ(hint.size(), 3u) << asked.out;
    // Played, the hint is accepted: O's move passes the turn to X.
    const Outcome played = run_host({}, " A.\n" + hint + "\nquit\n");
    EXPECT_NE(played.out.find("Player 0's move (X).\nO places on "), std::string::npos)
        << played.out;
}

TEST(HostComputer, HintWithoutAnEngineIsExplained) {
    // An engine that cannot be loaded costs only the hint: the host goes on, plays the next move
    // and exits with 0. With a computer player the same path ends the run with 69, as the
    // MissingEngine case below expects.
    const Outcome outcome = run_host({"--engine", "/nonexistent/engine.so"}, "hint\n A.\nquit\n");
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("No hint: cannot load engine '/nonexistent/engine.so'"),
              std::string::npos)
        << outcome.out;
    EXPECT_TRUE(ends_with(outcome.out, "Player 1's move (O).\nX places on A.\n"));
}

TEST(HostComputer, UndoTakesBackTheReplyToo) {
    const Outcome outcome =
        run_host({"--computer", "O", "--level", "1", "--think", "20"}, " A.\nundo\nquit\n");
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    // After the undo, X is to move with all nine pieces in hand again.
    const std::size_t undone = outcome.out.rfind("Player 0: 000000000\nPlayer 1: 111111111\n");
    // The starting board prints the same two lines, so the last occurrence is taken, and it must
    // lie after the computer's reply to be the board that undo restored.
    ASSERT_NE(undone, std::string::npos) << outcome.out;
    EXPECT_GT(undone, outcome.out.find("O plays "));
    const std::string reply = quoted_move_after(outcome.out, "O plays ");
    // Both moves are named in the order they were played. The target letter is the middle
    // character of the move text, so a reply of ".E." must be reported as "O places on E."
    EXPECT_TRUE(ends_with(outcome.out, "Player 0's move (X).\nTook back: X places on A. O places "
                                       "on " +
                                           reply.substr(1, 1) + ".\n"))
        << outcome.out;
}

// The computer moved alone: there is nothing of the player's to take back,
// and the computer's move stays.
TEST(HostComputer, UndoWithoutAMoveOfThePlayersSaysSo) {
    // The player letter is given in lower case here and is accepted like "X".
    const Outcome outcome =
        run_host({"--computer", "x", "--level", "1", "--think", "20"}, "undo\nmoves\nquit\n");
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    // The list printed by moves follows the refusal directly and still begins with move 1, which
    // shows that the computer's move was kept.
    EXPECT_NE(outcome.out.find("There is no move of yours to take back; the computer made every "
                               "move so far.\n1. \""),
              std::string::npos)
        << outcome.out;
}

TEST(HostComputer, RedoBringsBackTheReplyToo) {
    const Outcome outcome = run_host({"--computer", "O", "--level", "1", "--think", "20"},
                                     " A.\nundo\nredo\nmoves\nquit\n");
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    const std::string reply = quoted_move_after(outcome.out, "O plays ");
    // The list must hold the very reply that was first played, so a redo that let the engine
    // choose again could not pass by giving a different move.
    EXPECT_NE(outcome.out.find("1. \" A.\" X places on A.\n2. \"" + reply + "\" O places on "),
              std::string::npos)
        << outcome.out;
    EXPECT_NE(outcome.out.find("Replayed: X places on A. O places on "), std::string::npos);
    // A redone move is reported after "Replayed:" and not as "O plays", so the count stays at the
    // one original reply.
    EXPECT_EQ(count(outcome.out, "O plays \""), 1u) << "the reply is redone, not asked again";
}

// The record keeps who the computer plays and how: --resume alone goes on
// against it, and the command line can say otherwise.
TEST(HostComputer, ResumedGameKeepsTheComputer) {
    // Three runs share one record: the first writes it with the computer's settings, the second
    // resumes and saves it without naming a computer, and the third overrides the stored player
    // with none. The order matters, as each run starts from what the one before it saved.
    const TemporaryDirectory directory;
    const std::string saved = directory.path("game.rec");
    const Outcome first = run_host(
        {"--computer", "O", "--level", "2", "--think", "20", "--save", saved}, " A.\nquit\n");
    EXPECT_EQ(first.exit_code, 0) << first.err;
    // The line breaks on both sides make this a match of one whole line, so an extra or missing
    // option in the record fails the test.
    EXPECT_NE(read_file(saved).find("\nhost-options 1 \"--computer O --level 2 --think 20\"\n"),
              std::string::npos)
        << read_file(saved);
    const Outcome resumed = run_host({"--resume", saved, "--save", saved}, " B.\nquit\n");
    EXPECT_EQ(resumed.exit_code, 0) << resumed.err;
    // Only the reply to the new move is printed as a play; the computer's move already in the
    // record does not add to the count.
    EXPECT_EQ(count(resumed.out, "O plays \""), 1u) << resumed.out;
    const Outcome people = run_host({"--resume", saved, "--computer", "none"}, " C.\nquit\n");
    EXPECT_EQ(people.exit_code, 0) << people.err;
    EXPECT_EQ(count(people.out, " plays \""), 0u) << people.out;
}

TEST(HostComputer, MatchPrintsTheScore) {
    const Outcome outcome =
        run_host({"--games", "4", "--level", "4", "--opponent-level", "1", "--think", "20"});
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    // rfind from position 0 can match only at the very start, so nothing may be printed before the
    // heading. The result itself is not fixed: only the form of the score lines is checked.
    EXPECT_EQ(outcome.out.rfind("4 games, level 4 against level 1: ", 0), 0u) << outcome.out;
    EXPECT_NE(outcome.out.find("\nScore of level 4: "), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find(" % (95 % confidence: "), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.out.find('\r'), std::string::npos) << "no progress bar when piped";
}

// One command line the host must turn down. The message is a fragment that must occur somewhere in
// the error output, not the full text.
struct BadOptions {
    std::string name;
    std::vector<std::string> arguments;
    int exit_code;
    std::string message;
};

void PrintTo(const BadOptions& c, std::ostream* out) { *out << c.name; }

class HostComputerOptions : public testing::TestWithParam<BadOptions> {};

TEST_P(HostComputerOptions, AreRefused) {
    const BadOptions& c = GetParam();
    // The quit is there for a host that wrongly accepts the options: it can then end the session,
    // and the exit code shows the mistake.
    const Outcome outcome = run_host(c.arguments, "quit\n");
    EXPECT_EQ(outcome.exit_code, c.exit_code) << outcome.err;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
}

// Options that are wrong in themselves, or that the engine turns down, end with 64; an engine that
// cannot be loaded or has no engine_create ends with 69. The last case gets there with a library
// that does exist, the game module. MORRIS_ENGINE_PATH is joined to the text around it, so it must
// be a string literal. The names become test names and must be unique, without spaces or signs.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostComputerOptions,
    testing::Values(
        BadOptions{"UnknownPlayer",
                   {"--computer", "Z"},
                   64,
                   "--computer Z: the players are X, O (or both, or none)"},
        BadOptions{"LevelZero", {"--level", "0"}, 64, "--level needs a whole number from 1"},
        // Checked at the start, against the engine's own range, with or
        // without a computer player.
        BadOptions{"LevelAboveTheTopForHints", {"--level", "11"}, 64, "has the levels 1 to 10"},
        BadOptions{"OpponentLevelAboveTheTop",
                   {"--games", "2", "--opponent-level", "11"},
                   64,
                   "morris: --opponent-level 11: engine '"},
        BadOptions{
            "LevelAboveTheTop", {"--computer", "X", "--level", "11"}, 64, "has the levels 1 to 10"},
        BadOptions{"NoThinkingTime", {"--think", "0"}, 64, "--think needs a whole number from 1"},
        BadOptions{"NegativeThreads", {"--threads", "-1"}, 64, "--threads needs a whole number"},
        BadOptions{"NoGames", {"--games", "0"}, 64, "--games needs a whole number from 1"},
        BadOptions{
            "MatchWithAComputerPlayer", {"--games", "2", "--computer", "X"}, 64, "--games plays"},
        BadOptions{"OpponentOutsideAMatch", {"--opponent-level", "3"}, 64, "are for a match"},
        BadOptions{"MissingTables",
                   {"--computer", "X", "--tables", "/nonexistent/tables"},
                   64,
                   "--tables /nonexistent/tables: engine '" MORRIS_ENGINE_PATH
                   "': table directory '/nonexistent/tables' cannot be read"},
        BadOptions{"TablesThatAreAFile",
                   {"--computer", "X", "--tables", "/dev/null"},
                   64,
                   "'/dev/null' is not a directory"},
        BadOptions{"MissingEngine",
                   {"--computer", "X", "--engine", "/nonexistent/engine.so"},
                   69,
                   "cannot load engine '/nonexistent/engine.so'"},
        BadOptions{"ModuleIsNoEngine",
                   {"--games", "2", "--engine", MORRIS_MODULE_PATH},
                   69,
                   "has no engine_create"}),
    [](const testing::TestParamInfo<BadOptions>& info) { return info.param.name; });

} // namespace
