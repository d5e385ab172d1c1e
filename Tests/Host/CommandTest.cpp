/*
 * Checks how an input line is split between commands and moves. One test runs through every
 * three-byte text and expects a move each time; the other runs a table of lines, comparing both
 * the kind and the argument that parse_command returns.
 */
#include "Commands.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using host::CommandKind;
using host::parse_command;

// Every move of a three-character game reaches the game: no text of three
// bytes, whatever the bytes, is read as a command.
TEST(Commands, NoThreeCharacterTextIsACommand) {
    std::string text(3, '\0');
    long commands = 0;
    // All 256 * 256 * 256 = 16777216 texts are tried, zero bytes included. Failures are only
    // counted here and checked once after the loops.
    for (int a = 0; a < 256; ++a) {
        text[0] = static_cast<char>(a);
        for (int b = 0; b < 256; ++b) {
            text[1] = static_cast<char>(b);
            for (int c = 0; c < 256; ++c) {
                text[2] = static_cast<char>(c);
                if (parse_command(text).kind != CommandKind::move) ++commands;
            }
        }
    }
    EXPECT_EQ(commands, 0);
}

struct CommandCase {
    std::string line;
    CommandKind kind;
    std::string argument;
};

// The quotes make leading and trailing blanks visible in a failure, as in " quit" against "quit".
void PrintTo(const CommandCase& c, std::ostream* out) { *out << '"' << c.line << '"'; }

class CommandLines : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandLines, AreReadAsWholeLines) {
    const host::Command command = parse_command(GetParam().line);
    EXPECT_EQ(command.kind, GetParam().kind);
    EXPECT_EQ(command.argument, GetParam().argument);
}

// Exactly one space ends the command word and the rest is the argument as it stands: "save  x"
// saves to " x". With nothing after that space the usage is asked for, not a save to an empty
// name.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandLines,
    testing::Values(
        CommandCase{"help", CommandKind::help, ""}, CommandCase{"board", CommandKind::board, ""},
        CommandCase{"undo", CommandKind::undo, ""}, CommandCase{"quit", CommandKind::quit, ""},
        CommandCase{"save game.rec", CommandKind::save, "game.rec"},
        CommandCase{"save my game", CommandKind::save, "my game"},
        CommandCase{"save  x", CommandKind::save, " x"},
        CommandCase{"save", CommandKind::save_usage, ""},
        CommandCase{"save ", CommandKind::save_usage, ""},
        CommandCase{"moves", CommandKind::moves, ""}, CommandCase{"redo", CommandKind::redo, ""},
        CommandCase{"save! old.rec", CommandKind::save_force, "old.rec"},
        CommandCase{"save!", CommandKind::save_usage, ""},
        CommandCase{"save! ", CommandKind::save_usage, ""},
        CommandCase{"save !x", CommandKind::save, "!x"},
        // Anything else is a move, however close to a command.
        CommandCase{"Help", CommandKind::move, ""}, CommandCase{"help ", CommandKind::move, ""},
        CommandCase{" quit", CommandKind::move, ""}, CommandCase{"quit\r", CommandKind::move, ""},
        CommandCase{"saved", CommandKind::move, ""}, CommandCase{"", CommandKind::move, ""},
        CommandCase{"hel", CommandKind::move, ""}, CommandCase{"sav", CommandKind::move, ""},
        CommandCase{"move", CommandKind::move, ""}, CommandCase{"save!x", CommandKind::move, ""}),
    [](const testing::TestParamInfo<CommandCase>& info) {
        // The lines hold spaces and signs that GoogleTest does not allow in test names, so a case
        // is named by its index: "help" is Case0.
        return "Case" + std::to_string(info.index);
    });

} // namespace
