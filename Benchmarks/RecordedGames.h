// Random games of legal moves, recorded once through the module and replayed
// by the benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct RecordedGame {
    std::vector<std::string> moves;     // from a fresh game on, X first
    std::vector<std::int32_t> statuses; // what the module answered to each
};

// Plays `count` games from a fresh start to Won or Draw (or `max_plies`
// moves), each move drawn at random from the moves the module accepts. The
// same seed gives the same games.
std::vector<RecordedGame> record_random_games(int count, std::uint64_t seed, int max_plies = 3000);

// The games all replay benchmarks use.
const std::vector<RecordedGame>& recorded_games();

// The number of moves in `games`.
std::int64_t move_count(const std::vector<RecordedGame>& games);

} // namespace bench
