// The game loop: shows the game, reads lines, runs the host's commands and
// passes every other line to the game as a move, keeping the game record.
#pragma once

#include "Failure.h"
#include "LineInput.h"
#include "Module.h"
#include "Record.h"
#include "Replay.h"

#include <cstdint>
#include <optional>
#include <string>

namespace host {

class Session {
public:
    // `replayed` is the game that `record` rebuilt. With `save_path` the
    // record is written there at once and after every change.
    Session(const Module& module, std::int32_t players, GameRecord record, ReplayedGame replayed,
            std::optional<std::string> save_path);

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
    void undo();
    void save_to(const std::string& path) const;
    void autosave() const;

    const Module& module_;
    std::int32_t players_;
    GameRecord record_;
    ReplayedGame game_;
    std::optional<std::string> save_path_;
};

} // namespace host
