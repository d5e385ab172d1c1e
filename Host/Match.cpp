/*
 * Plays the games of a match one after another and turns each into points for the first side: 1,
 * 0.5 or 0. play_match calls play_one for each game and adds the points to a Tally, from which
 * both the progress bar and the report are made. Before the first game and after each one but the
 * last, it also hands the report so far to set_last_words. Within a game both engines get the same
 * GameRecord, which grows by a move only after the module has accepted it.
 */
#include "Match.h"

#include "Quote.h"
#include "Record.h"
#include "Signals.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <vector>

namespace host {

namespace {

// A game that goes on this long is stopped and counted as drawn.
constexpr int max_moves = 1000;

// points has one entry for each finished game, so its size is the number of games played. A
// stopped game counts in draws as well as in stopped.
struct Tally {
    int wins = 0, draws = 0, losses = 0, stopped = 0;
    std::vector<double> points;
};

void draw_bar(const Tally& tally, int games) {
    constexpr int width = 30;
    const int played = static_cast<int>(tally.points.size());
    // With 7 of 20 games played, 7 * 30 / 20 fills 10 of the 30 cells.
    const int filled = games > 0 ? played * width / games : width;
    std::printf("\r[%s%s] %d/%d  +%d =%d -%d",
                std::string(static_cast<std::size_t>(filled), '#').c_str(),
                std::string(static_cast<std::size_t>(width - filled), '.').c_str(), played, games,
                tally.wins, tally.draws, tally.losses);
    std::fflush(stdout);
}

// Plays game number `index`; returns the points of the first side.
double play_one(const Module& module, const MatchSettings& settings, Computer& first,
                Computer& second, int index, bool& stopped) {
    std::unique_ptr<Game> game;
    try {
        game = module.create(settings.players, settings.start_state);
    } catch (const CreateError& error) {
        // A state text is checked before the match; a new game the module
        // refuses is its own failure.
        throw Failure(settings.start_state.empty() ? ExitCode::module : ExitCode::bad_data,
                      "module '" + module.path() + "' refused to make a game: " + error.what());
    }
    GameRecord record;
    record.start_state = settings.start_state;
    // The first side starts games 0, 2, 4 and so on. In game 1 first_starts is false, so the first
    // side moves whenever the mover is not player 0.
    const bool first_starts = index % 2 == 0;
    const std::uint32_t seed = static_cast<std::uint32_t>(index + 1);
    for (int ply = 0; ply < max_moves; ++ply) {
        const std::int32_t mover = game->currentPlayer();
        const bool first_moves = (mover == 0) == first_starts;
        Computer& side = first_moves ? first : second;
        // The level and seed are overwritten for this one move, so the caller's limits are kept
        // here and put back whether engine_move returns or throws.
        const EngineLimits limits = side.limits;
        // Each pair of games opens with moves of the weakest level, so that
        // the games of a match differ.
        if (ply < settings.opening_moves) {
            // index / 2 gives both games of a pair the same opening seeds: games 0 and 1 use 7919
            // and then 7920, games 2 and 3 begin with 15838. Each side thus gets to start with the
            // same seeds.
            side.limits.level = 1;
            side.limits.seed =
                static_cast<std::uint32_t>(index / 2 + 1) * 7919u + static_cast<std::uint32_t>(ply);
        } else {
            // After the opening the seed is the game number counted from 1, so it differs between
            // the two games of a pair.
            side.limits.seed = seed;
        }
        std::string move;
        try {
            move = engine_move(side, record, nullptr);
        } catch (...) {
            side.limits = limits;
            throw;
        }
        side.limits = limits;
        if (move.empty())
            throw Failure(ExitCode::internal,
                          "engine '" + side.path + "' has no move in a running game");
        MoveResult result;
        try {
            result = game->move(move);
        } catch (const std::exception& error) {
            throw Failure(ExitCode::internal, "module '" + module.path() + "' failed on the move " +
                                                  quote(move) + ": " + error.what());
        }
        // A refused move ends the whole match with a Failure; it is not scored as a loss for the
        // engine.
        if (result.status == Invalid)
            throw Failure(ExitCode::internal, "module '" + module.path() + "' refused the move " +
                                                  quote(move) + " of engine '" + side.path +
                                                  "': " + result.message);
        record.moves.push_back(move);
        // A win belongs to the side that has just moved.
        if (result.status == Won) return first_moves ? 1.0 : 0.0;
        if (result.status == Draw) return 0.5;
        if (result.status != Continue)
            throw Failure(ExitCode::internal, "module '" + module.path() + "' answered the move " +
                                                  quote(move) + " with the unknown status " +
                                                  std::to_string(result.status));
    }
    stopped = true;
    return 0.5;
}

// The result of the games played so far, as printed at the end.
std::string result_text(const MatchSettings& settings, const Tally& tally) {
    const int played = static_cast<int>(tally.points.size());
    const double n = static_cast<double>(played);
    double mean = 0;
    for (double p : tally.points) mean += p / n;
    // Wilson's score interval, which stays inside 0 to 100 % and does not
    // shrink to nothing when every game went the same way.
    constexpr double z = 1.96;
    // Ten wins in ten games give a mean of 1, a scale of 1.384 and a range of 72.2 % to 100.0 %.
    // Before the first game n is 0 and these figures mean nothing; the test for played > 0 below
    // keeps them out of the text.
    const double scale = 1 + z * z / n;
    const double centre = (mean + z * z / (2 * n)) / scale;
    const double half = z / scale * std::sqrt(mean * (1 - mean) / n + z * z / (4 * n * n));
    char line[512];
    std::string text;
    if (played == settings.games)
        std::snprintf(line, sizeof line, "%d games, ", played);
    else
        std::snprintf(line, sizeof line, "%d of %d games, ", played, settings.games);
    text += line;
    text += settings.first_name + " against " + settings.second_name + ": ";
    std::snprintf(line, sizeof line, "%d won, %d drawn, %d lost\n", tally.wins, tally.draws,
                  tally.losses);
    text += line;
    if (played > 0) {
        std::snprintf(line, sizeof line, ": %.1f %% (95 %% confidence: %.1f %% to %.1f %%)\n",
                      100 * mean, 100 * std::max(0.0, centre - half),
                      100 * std::min(1.0, centre + half));
        text += "Score of " + settings.first_name + line;
    }
    if (tally.stopped) {
        std::snprintf(line, sizeof line, "%d games stopped after %d moves and counted as drawn\n",
                      tally.stopped, max_moves);
        text += line;
    }
    return text;
}

} // namespace

ExitCode play_match(const Module& module, const MatchSettings& settings, Computer& first,
                    Computer& second) {
    const bool bar = ::isatty(STDOUT_FILENO) == 1;
    Tally tally;
    set_last_words(result_text(settings, tally), "the match was not finished");
    if (bar) draw_bar(tally, settings.games);
    for (int g = 0; g < settings.games; ++g) {
        bool stopped = false;
        const double p = play_one(module, settings, first, second, g, stopped);
        // The points are exactly 1.0, 0.5 or 0.0, so comparing them with == is exact.
        tally.points.push_back(p);
        (p == 1.0 ? tally.wins : p == 0.0 ? tally.losses : tally.draws) += 1;
        tally.stopped += stopped;
        if (g + 1 < settings.games)
            set_last_words(result_text(settings, tally), "the match was not finished");
        if (bar) draw_bar(tally, settings.games);
    }
    if (bar) std::printf("\n");
    std::fputs(result_text(settings, tally).c_str(), stdout);
    std::fflush(stdout);
    return ExitCode::success;
}

} // namespace host
