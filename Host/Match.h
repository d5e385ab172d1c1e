// Match mode: two engines (or two levels of one) play a series of games
// through the module, changing colours after every game.
#pragma once

#include "Computer.h"
#include "Failure.h"
#include "Module.h"

#include <cstdint>
#include <string>

namespace host {

struct MatchSettings {
    std::int32_t players = 2;
    std::string start_state; // every game starts here; empty for a new game
    std::int32_t games = 0;
    std::string first_name, second_name; // for the report, such as "level 10"
    std::int32_t opening_moves = 2;      // the first plies of every game, at level 1
};

// Plays the match and prints its result: the first side's wins, draws and
// losses and its score with a 95 % confidence interval. On a terminal a
// progress bar shows the games played so far. Throws Failure when a game
// cannot be made or an engine or the module fails.
ExitCode play_match(const Module& module, const MatchSettings& settings, Computer& first,
                    Computer& second);

} // namespace host
