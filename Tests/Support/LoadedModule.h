// Loads a game module the way a host does: dlopen, then game_create by name.
#pragma once

#include "Game.h"

#include <memory>
#include <string>

namespace testing_support {

using GamePtr = std::unique_ptr<Game>;

// The game_create of the module built with this tree, loaded once per process.
GameCreateFunction morris_create();

// A game made through the module's entry point.
GamePtr make_game(const std::string& state = "", std::int32_t players = 2);

// A state text: player to move, unplaced counts, and the places of each player
// given as letters, such as state(0, 0, 0, "ABC", "VWX").
std::string state(int player, int unplaced0, int unplaced1, const std::string& zeros,
                  const std::string& ones);

// Runs `body` and returns everything it wrote to standard output.
std::string capture_stdout(void (*body)(const Game&), const Game& game);

} // namespace testing_support
