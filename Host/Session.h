// The game at the terminal: shows the game, reads lines, runs the host's
// commands and passes every other line to the game session as a move.
#pragma once

#include "Computer.h"
#include "Failure.h"
#include "GameSession.h"
#include "LineInput.h"

#include <cstdint>
#include <string>
#include <vector>

namespace host {

class Session {
public:
    // `computer` gives the hints and, for the players `computer_plays`
    // names (by number), the moves.
    Session(GameSession& game, LazyComputer& computer, std::vector<bool> computer_plays);

    // Plays until the game ends or the player quits, and returns
    // ExitCode::success. Throws Failure when input ends first, when the
    // module fails during a move, or when the --save file cannot be written.
    ExitCode play(LineInput& input);

private:
    void show_start() const;
    void show_board() const;
    void announce() const;
    // Plays one move; returns true when it ended the game.
    bool play_move(const std::string& text);
    // Lets the engine move; returns true when that ended the game.
    bool computer_move();
    void hint();
    void undo();
    bool computer_plays(std::int32_t player) const;
    bool computer_to_move() const;

    GameSession& game_;
    LazyComputer& computer_;
    std::vector<bool> computer_plays_;
    bool indicator_; // standard output is a terminal
};

// Asks `computer` for the move of the player to move after `record`. With
// `indicator` the terminal shows "NAME is thinking" with a spinner and the
// depth reached, erased again before returning. Returns an empty text when
// the engine has no move. Throws Failure (ExitCode::internal) when the engine
// fails.
std::string ask_engine(Computer& computer, const GameRecord& record, const std::string& name,
                       bool indicator);

} // namespace host
