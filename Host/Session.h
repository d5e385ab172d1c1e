// The game loop: shows the game, reads lines, runs the host's commands and
// passes every other line to the game as a move, keeping the game record.
#pragma once

#include "Computer.h"
#include "Failure.h"
#include "LineInput.h"
#include "Module.h"
#include "Record.h"
#include "Replay.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

class Session {
public:
    // `replayed` is the game that `record` rebuilt. With `save_path` the
    // record is written there at once and after every change.
    // `computer` gives the hints and, for the players `computer_plays`
    // names (by number), the moves.
    Session(const Module& module, std::int32_t players, GameRecord record, ReplayedGame replayed,
            std::optional<std::string> save_path, LazyComputer& computer,
            std::vector<bool> computer_plays);

    // Plays until the game ends or the player quits, and returns
    // ExitCode::success. Throws Failure when input ends first, when the
    // module fails during a move, or when the --save file cannot be written.
    ExitCode play(LineInput& input);

private:
    void show_start() const;
    void show_board() const;
    void announce(std::int32_t status, std::int32_t mover) const;
    // Plays one move; returns true when it ended the game.
    bool play_move(const std::string& text);
    // Lets the engine move; returns true when that ended the game.
    bool computer_move();
    void hint();
    bool computer_to_move() const;
    // Takes the last move back; the caller saves and shows the board.
    void take_back();
    void save_to(const std::string& path) const;
    void autosave() const;

    const Module& module_;
    std::int32_t players_;
    GameRecord record_;
    ReplayedGame game_;
    std::optional<std::string> save_path_;
    LazyComputer& computer_;
    std::vector<bool> computer_plays_;
    bool indicator_; // standard output is a terminal
};

} // namespace host
