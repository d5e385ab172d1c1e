// The module under measurement, loaded the way a host loads it.
#pragma once

#include "Game.h"

#include <memory>
#include <string>

namespace bench {

using GamePtr = std::unique_ptr<Game>;

// The game_create of the module built with this tree, loaded once per process.
GameCreateFunction morris_create();

// A two-player game made through the module's entry point.
GamePtr make_game(const std::string& state = "");

// A state text: player to move, unplaced counts, and the places of each player
// given as letters, such as state(0, 0, 0, "ABC", "VWX").
std::string state(int player, int unplaced0, int unplaced1, const std::string& zeros,
                  const std::string& ones);

} // namespace bench
