/*
 * Sorts an input line into a command or a move by comparing it exactly, case and spaces included.
 * Whole words are tried first, then the two save prefixes, and whatever is left counts as a move,
 * so no line is an error here. "Help" or "undo " with a space after it therefore goes to the game.
 */
#include "Commands.h"

namespace host {

namespace {

// The space at the end belongs to the prefix: "saved" doesn't match, and "save! x" can't be taken
// for a plain save.
constexpr std::string_view save_prefix = "save ";
constexpr std::string_view save_force_prefix = "save! ";

} // namespace

Command parse_command(std::string_view line) {
    if (line == "help") return {CommandKind::help, {}};
    if (line == "board") return {CommandKind::board, {}};
    if (line == "moves") return {CommandKind::moves, {}};
    if (line == "undo") return {CommandKind::undo, {}};
    if (line == "redo") return {CommandKind::redo, {}};
    if (line == "hint") return {CommandKind::hint, {}};
    if (line == "quit") return {CommandKind::quit, {}};
    // Without a space neither prefix below would match, and the bare word would go to the game as
    // a move.
    if (line == "save" || line == "save!") return {CommandKind::save_usage, {}};
    // substr cuts its count to the length of the line, so a line shorter than the prefix just
    // compares unequal.
    if (line.substr(0, save_force_prefix.size()) == save_force_prefix) {
        const std::string_view file = line.substr(save_force_prefix.size());
        if (file.empty()) return {CommandKind::save_usage, {}};
        return {CommandKind::save_force, std::string(file)};
    }
    if (line.substr(0, save_prefix.size()) == save_prefix) {
        // The rest is taken as it stands, inner spaces too: "save my game" gives "my game".
        const std::string_view file = line.substr(save_prefix.size());
        if (file.empty()) return {CommandKind::save_usage, {}};
        return {CommandKind::save, std::string(file)};
    }
    return {CommandKind::move, {}};
}

std::string_view command_help() {
    return "Commands (any other line is a move):\n"
           "  help        show this help and the move format\n"
           "  board       show the board again\n"
           "  moves       list the moves of the game so far\n"
           "  undo        take back the last move; against the computer, its reply too\n"
           "  redo        play again a move taken back, until another move is made\n"
           "  hint        ask the computer for a move\n"
           "  save FILE   write the game record to FILE (resume with --resume FILE);\n"
           "              an existing FILE only if it is this game's own\n"
           "  save! FILE  write the game record to FILE, replacing what is there\n"
           "  quit        leave the game\n"
           "\n";
}

} // namespace host
