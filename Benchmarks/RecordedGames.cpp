/*
 * Plays seeded random games through the module and keeps each accepted move with the status it
 * returned, so a replay can repeat them. One generator runs through all games of a call, so each
 * game depends on the draws made by those before it. The shared set is built once and handed out
 * by reference.
 */
#include "RecordedGames.h"

#include "Module.h"

#include <algorithm>
#include <random>

namespace bench {

namespace {

// One game. Candidates are every source, target and removal that the state
// text makes plausible; they are tried in random order through the module,
// so the first one it accepts is drawn evenly from its legal moves.
RecordedGame record_game(std::mt19937_64& random, int max_plies) {
    RecordedGame record;
    GamePtr game = make_game();
    std::vector<std::string> candidates;
    for (int ply = 0; ply < max_plies; ++ply) {
        const std::string text = game->serialize();
        const char mover = text[0];
        // Offsets 2 and 4 hold the unplaced counts of players 0 and 1: "0 9 9" gives mover '0' and
        // count '9', so placing.
        const bool placing = text[mover == '0' ? 2 : 4] != '0';
        std::string mine, theirs, free_places;
        for (int i = 0; i < 24; ++i) {
            const char c = text[6 + i];
            const char letter = static_cast<char>('A' + i);
            (c == '.' ? free_places : c == mover ? mine : theirs) += letter;
        }
        candidates.clear();
        for (char source : placing ? std::string(" ") : mine) {
            for (char target : free_places) {
                // The '.' stands for no removal; an empty board while placing gives 24 candidates,
                // " A." to " X.".
                candidates.push_back({source, target, '.'});
                for (char removal : theirs) candidates.push_back({source, target, removal});
            }
        }
        std::shuffle(candidates.begin(), candidates.end(), random);
        const auto accepted =
            std::find_if(candidates.begin(), candidates.end(), [&](const std::string& m) {
                // An accepted try advances the game, so the search must stop there: one move per
                // ply.
                const MoveResult result = game->move(m);
                if (result.status == Invalid) return false;
                record.moves.push_back(m);
                record.statuses.push_back(result.status);
                return true;
            });
        // The end test comes first: with nothing accepted, statuses may be empty or end with an
        // earlier ply's answer.
        if (accepted == candidates.end() || record.statuses.back() != Continue) break;
    }
    return record;
}

} // namespace

std::vector<RecordedGame> record_random_games(int count, std::uint64_t seed, int max_plies) {
    std::mt19937_64 random(seed);
    std::vector<RecordedGame> games;
    games.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) games.push_back(record_game(random, max_plies));
    return games;
}

const std::vector<RecordedGame>& recorded_games() {
    // The first call plays all 400 games, so make it outside timed code.
    static const std::vector<RecordedGame> games = record_random_games(400, 20261218);
    return games;
}

std::int64_t move_count(const std::vector<RecordedGame>& games) {
    std::int64_t moves = 0;
    for (const RecordedGame& g : games) moves += static_cast<std::int64_t>(g.moves.size());
    return moves;
}

} // namespace bench
