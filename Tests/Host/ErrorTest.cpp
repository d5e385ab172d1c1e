// Every way the host can fail: one line on standard error that names the file
// or the module and the reason, and the exit code of that kind of failure.
#include "Games.h"
#include "HostProcess.h"
#include "Record.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace host_testing;

// One row of the table: how the host is started and what must come back. The rows fill it by
// position, so a field moved or inserted here shifts the values in them; `whole` can be left out
// of a row only because it is last and has a default.
struct ErrorCase {
    std::string name;
    std::vector<std::string> arguments; // "{dir}" stands for the test's directory
    // A name inside the directory, then the content. The content is written as it stands: a
    // "{dir}" in it would not be filled in.
    std::vector<std::pair<std::string, std::string>> files; // made in that directory first
    // Handed to the host as it is, with no slot filled in. A row with an empty input has to fail
    // for its own reason before the first move is read, or the host would report the end of input
    // and exit with 66.
    std::string input;
    int exit_code;
    std::string err;   // the whole of standard error; "{dir}" and "{module}" are filled in
    // The row ModuleNotALibrary needs false: after the path comes the reason in the words of the
    // system's loader, which are not the same on each system.
    bool whole = true; // false: err is only the beginning
};

// Replaces the slots wherever they occur: with the directory "/tmp/t", "{dir}/none.rec" becomes
// "/tmp/t/none.rec". `text` is a copy, so the row in the table stays as written.
std::string fill(std::string text, const std::string& directory) {
    // The slots are filled in this order, each over the whole text, so a value put in early is
    // itself searched for the later slots.
    const std::pair<std::string, std::string> slots[] = {
        {"{dir}", directory}, {"{module}", MORRIS_MODULE_PATH}, {"{engine}", MORRIS_ENGINE_PATH}};
    // The search begins again at the start of the text after each replacement and ends when the
    // slot is gone. A value must therefore not contain its own slot: a directory with "{dir}" in
    // its name would keep the loop going for ever.
    for (const auto& [slot, value] : slots)
        for (std::size_t at; (at = text.find(slot)) != std::string::npos;)
            text.replace(at, slot.size(), value);
    return text;
}

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of ErrorCase. Without it a failing row would be shown as the raw bytes of the
// struct.
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

class HostErrors : public testing::TestWithParam<ErrorCase> {};

// Makes the row's files, starts the host with the filled arguments and compares how it ended and
// what it wrote to standard error. The checks are EXPECT, so one run reports a wrong code and a
// wrong message together.
TEST_P(HostErrors, AreOneClearMessageWithTheirExitCode) {
    const ErrorCase& c = GetParam();
    const TemporaryDirectory directory;
    // The table puts its own slash after "{dir}", so the separator at the end of path("") is cut
    // off here.
    const std::string dir = directory.path("").substr(0, directory.path("").size() - 1);
    // The files have to be there before the host starts. A row such as MissingRecord lists none,
    // so that its path leads to nothing.
    for (const auto& [name, content] : c.files) write_file(directory.path(name), content);
    std::vector<std::string> arguments;
    for (const std::string& argument : c.arguments) arguments.push_back(fill(argument, dir));

    const Outcome outcome = run_host(arguments, c.input);
    // Checked apart from the exit code, so that a crash is told from a host that ended by itself
    // with the wrong code.
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.exit_code, c.exit_code) << outcome.err;
    const std::string expected = fill(c.err, dir);
    // For a beginning, substr stops at the end of a shorter message instead of throwing, so a
    // message cut short shows up as a difference.
    if (c.whole)
        EXPECT_EQ(outcome.err, expected);
    else
        EXPECT_EQ(outcome.err.substr(0, expected.size()), expected) << outcome.err;
}

// A state text is a line of three numbers and a line of 24 points, each '0', '1' or '.'. The first
// number is the player to move, 0 for X; a text that begins with "5 9 9" is refused for that
// number.
const std::string fresh_state = "0 9 9\n........................\n";
// Both players down to two pieces and X to move: the module cannot judge
// the position that X's move reaches.
const std::string two_and_two = "0 0 0\n00...................11.\n";

// X to move with four pieces that have no free neighbour.
const std::string blocked = "0 0 0\n010......1....1......010\n";

const std::string header = "game-record 1\nstate \"\"\n";

// The codes group the rows: 64 for the command line, 65 for a state or record that was read and
// refused, 66 for input that cannot be read or ends too soon, 69 for a module that yields no game,
// 70 for one that fails on a move, 74 for a file that cannot be written. The '55' in
// StateTextThatIsARecord is the 'g' of "game-record" less the digit zero, 103 - 48. Each test is
// named after its row, so the names must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Host, HostErrors,
    testing::Values(
        ErrorCase{"MissingModule",
                  {"--module", "{dir}/missing.so"},
                  {},
                  "",
                  69,
                  "morris: cannot load module '{dir}/missing.so': {dir}/missing.so: cannot open "
                  "shared object "
                  "file: No such file or directory\n"},
        ErrorCase{"ModuleNotALibrary",
                  {"--module", "{dir}/text.so"},
                  {{"text.so", "not a library\n"}},
                  "",
                  69,
                  "morris: cannot load module '{dir}/text.so': {dir}/text.so: ",
                  false},
        ErrorCase{"ModuleWithoutGameCreate",
                  {"--module", NO_GAME_CREATE_MODULE},
                  {},
                  "",
                  69,
                  "morris: module '" NO_GAME_CREATE_MODULE
                  "' has no game_create: it is not a game module for "
                  "this host\n"},
        ErrorCase{"GameCreateThrows",
                  {"--module", REFUSING_MODULE},
                  {},
                  "",
                  69,
                  "morris: module '" REFUSING_MODULE
                  "' refused to make a game for 2 players: This module makes "
                  "no games.\n"},
        ErrorCase{"ThreePlayers",
                  {"--players", "3"},
                  {},
                  "",
                  69,
                  "morris: module '{module}' refused to make a game for 3 players: Only 2 players "
                  "are supported\n"},
        ErrorCase{"BadStateText",
                  {"--state", "{dir}/bad.state"},
                  {{"bad.state", "0 9 9\n....x...................\n"}},
                  "",
                  65,
                  "morris: module '{module}' refused the state text in '{dir}/bad.state': Initial "
                  "board contained "
                  "an invalid value: 'x'\nallowed values: 1 0 . \n"},
        ErrorCase{"ShortStateText",
                  {"--state", "{dir}/short.state"},
                  {{"short.state", "0 9 9\n"}},
                  "",
                  65,
                  "morris: module '{module}' refused the state text in '{dir}/short.state': "
                  "Initial board state "
                  "to small: '0 9 9\n'\n"},
        ErrorCase{"MissingStateFile",
                  {"--state", "{dir}/none.state"},
                  {},
                  "",
                  66,
                  "morris: cannot read '{dir}/none.state': No such file or directory\n"},
        ErrorCase{"MissingRecord",
                  {"--resume", "{dir}/none.rec"},
                  {},
                  "",
                  66,
                  "morris: cannot read '{dir}/none.rec': No such file or directory\n"},
        ErrorCase{"RecordThatIsAStateText",
                  {"--resume", "{dir}/game.rec"},
                  {{"game.rec", fresh_state}},
                  "",
                  65,
                  "morris: cannot resume from '{dir}/game.rec' (the file is a state text of the "
                  "game: start from it with --state '{dir}/game.rec'): line 1: not a game "
                  "record: the first line must be \"game-record 1\"\n"},
        ErrorCase{"StateTextThatIsARecord",
                  {"--state", "{dir}/game.rec"},
                  {{"game.rec", "game-record 1\nstate \"\"\nmove \" A.\"\nend\n"}},
                  "",
                  65,
                  "morris: module '{module}' refused the state text in '{dir}/game.rec' (the "
                  "file is a game record: continue it with --resume '{dir}/game.rec'): Initial "
                  "board current player contained an invalid value: '55'\nallowed values: 0 1 "
                  "\n"},
        ErrorCase{"TruncatedRecord",
                  {"--resume", "{dir}/game.rec"},
                  {{"game.rec", header + "move \" A.\"\nmo"}},
                  "",
                  65,
                  "morris: cannot resume from '{dir}/game.rec': line 4: the record is cut off: the "
                  "line has no "
                  "line feed at its end\n"},
        ErrorCase{"RecordCutBetweenLines",
                  {"--resume", "{dir}/game.rec"},
                  {{"game.rec", header + "move \" A.\"\n"}},
                  "",
                  65,
                  "morris: cannot resume from '{dir}/game.rec': line 3: the record is cut off: its "
                  "last line must "
                  "be \"end\"\n"},
        ErrorCase{"RecordWithARefusedMove",
                  {"--resume", "{dir}/game.rec"},
                  {{"game.rec", header + "move \" A.\"\nmove \" A.\"\nend\n"}},
                  "",
                  65,
                  "morris: cannot resume from '{dir}/game.rec': move 2, \" A.\", is refused: You "
                  "have to move to "
                  "a free place.\n"},
        ErrorCase{
            "RecordGoingOnAfterTheEnd",
            {"--resume", "{dir}/game.rec"},
            {{"game.rec", host::write_record({"", concat(concat(placing, to_draw), {"CO."})})}},
            "",
            65,
            "morris: cannot resume from '{dir}/game.rec': the game ended with move 22, yet the "
            "record goes "
            "on\n"},
        ErrorCase{
            "RecordWithABadStartState",
            {"--resume", "{dir}/game.rec"},
            {{"game.rec", "game-record 1\nstate \"5 9 9\\n........................\\n\"\nend\n"}},
            "",
            65,
            "morris: cannot resume from '{dir}/game.rec': module '{module}' refused its start "
            "state: Initial "
            "board current player contained an invalid value: '5'\nallowed values: 0 1 \n"},
        ErrorCase{
            "EndOfInput", {}, {}, " A.\n", 66, "morris: end of input before the game ended\n"},
        ErrorCase{
            "EndOfInputWithSave",
            {"--save", "{dir}/game.rec"},
            {},
            " A.\n",
            66,
            "morris: end of input before the game ended; the game is saved in '{dir}/game.rec'\n"},
        // Without an engine to tell that X cannot move, the module is asked.
        ErrorCase{"MoveThrows",
                  {"--state", "{dir}/two.state", "--engine", "{dir}/none.so"},
                  {{"two.state", two_and_two}},
                  "AD.\n",
                  70,
                  "morris: module '{module}' failed on the move \"AD.\": Whoups.\n"},
        ErrorCase{"PlayerToMoveHasTwoPieces",
                  {"--state", "{dir}/two.state"},
                  {{"two.state", two_and_two}},
                  "AD.\n",
                  65,
                  "morris: cannot start from the state text in '{dir}/two.state': X is to move "
                  "and has no move (engine '{engine}' finds none), so the game cannot go on\n"},
        ErrorCase{"PlayerToMoveIsBlocked",
                  {"--state", "{dir}/blocked.state"},
                  {{"blocked.state", blocked}},
                  "",
                  65,
                  "morris: cannot start from the state text in '{dir}/blocked.state': X is to "
                  "move and has no move (engine '{engine}' finds none), so the game cannot go "
                  "on\n"},
        ErrorCase{"MatchFromABadStateText",
                  {"--games", "2", "--level", "1", "--state", "{dir}/bad.state"},
                  {{"bad.state", "0 9 9\n....x...................\n"}},
                  "",
                  65,
                  "morris: module '{module}' refused the state text in '{dir}/bad.state': Initial "
                  "board contained an invalid value: 'x'\nallowed values: 1 0 . \n"},
        ErrorCase{"MatchFromAStuckState",
                  {"--games", "2", "--level", "1", "--state", "{dir}/two.state"},
                  {{"two.state", two_and_two}},
                  "",
                  65,
                  "morris: cannot start from the state text in '{dir}/two.state': X is to move "
                  "and has no move (engine '{engine}' finds none), so the game cannot go on\n"},
        ErrorCase{"SaveFileNotWritable",
                  {"--save", "{dir}/no/such/dir/game.rec"},
                  {},
                  "",
                  74,
                  "morris: cannot write '{dir}/no/such/dir/game.rec': No such file or directory\n"},
        ErrorCase{"UnknownOption",
                  {"--colour"},
                  {},
                  "",
                  64,
                  "morris: unknown option '--colour' (try --help)\n"},
        ErrorCase{"StrayArgument",
                  {"moves.txt"},
                  {},
                  "",
                  64,
                  "morris: unexpected argument 'moves.txt' (try --help)\n"},
        ErrorCase{"OptionWithoutValue",
                  {"--module"},
                  {},
                  "",
                  64,
                  "morris: --module needs a value (try --help)\n"},
        ErrorCase{"PlayersNotANumber",
                  {"--players=two"},
                  {},
                  "",
                  64,
                  "morris: --players needs a whole number, not 'two'\n"},
        ErrorCase{"StateAndResume",
                  {"--state", "a", "--resume", "b"},
                  {},
                  "",
                  64,
                  "morris: --state and --resume exclude each other: a record holds its own start "
                  "state\n"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

} // namespace
