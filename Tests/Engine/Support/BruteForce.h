// The module's own answer to "which moves are legal here": every canonical
// move text tried through Game::move, on games made with game_create.
#pragma once

#include "LoadedModule.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace engine_testing {

// Every canonical text: source letter or '.', target letter, removal letter or '.'.
const std::vector<std::string>& canonical_texts();

// The game after `moves` from `state`, played through the module.
testing_support::GamePtr replayed(const std::string& state, const std::vector<std::string>& moves);

// What the module answers to each accepted text after `moves` from `state`:
// its MoveStatus, or -1 when the module applied the move and then threw.
std::map<std::string, int> accepted_moves(const std::string& state,
                                          const std::vector<std::string>& moves = {});

// The number of move sequences of length `depth` that the module accepts,
// stopping at a move that ends the game.
std::uint64_t brute_force_perft(const std::string& state, int depth);

} // namespace engine_testing
