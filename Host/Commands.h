// Telling the host's commands from moves. A command is a whole line that is
// one of a few words of four letters or more (save with its file name), so a
// line of three characters is always a move.
#pragma once

#include <string>
#include <string_view>

namespace host {

enum class CommandKind {
    move,       // not a command: the line goes to the game as it is
    help,       // help: the commands and the move format
    board,      // board: draw the board again
    moves,      // moves: list the game's moves
    undo,       // undo: take back the last accepted move
    redo,       // redo: play again a move taken back
    hint,       // hint: ask the engine for a move
    save,       // save FILE: write the game record to FILE, a new file or the game's own
    save_force, // save! FILE: the same, replacing whatever FILE is
    save_usage, // save without a file name
    quit,       // quit: leave the game
};

struct Command {
    CommandKind kind;
    std::string argument; // the file of save and save!
};

// Reads one input line, already without its line end.
Command parse_command(std::string_view line);

// The help text for the commands, one per line.
std::string_view command_help();

} // namespace host
