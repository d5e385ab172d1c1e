// Rebuilding a game from its record: game_create with the start state, then
// every move in order. Undo and resume both go this way, so the game's own
// memory of earlier positions is rebuilt along with the position.
#pragma once

#include "Game.h"
#include "Module.h"
#include "Record.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace host {

// A move of the record was not accepted as it had been when it was played.
class ReplayError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ReplayedGame {
    std::unique_ptr<Game> game;
    std::int32_t status = Continue;   // the status of the last move, Continue when there is none
    std::int32_t last_mover = 0;      // who made the last move, if there is one
    std::vector<std::int32_t> movers; // who made each move
};

// Throws CreateError when game_create refuses the start state or the player
// count, and ReplayError naming the move when a move is refused, throws, or
// follows a move that ended the game.
ReplayedGame replay(const Module& module, std::int32_t players, const GameRecord& record);

} // namespace host
