// morris: plays a game module in the terminal.

#include "Computer.h"
#include "Failure.h"
#include "Files.h"
#include "LineInput.h"
#include "Match.h"
#include "Module.h"
#include "Options.h"
#include "Record.h"
#include "Replay.h"
#include "Session.h"

#include <algorithm>
#include <iostream>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace host;

// Makes the game the options ask for, as a record and the game it replays to.
std::pair<GameRecord, ReplayedGame> start_game(const Options& options, const Module& module) {
    GameRecord record;
    if (options.resume) {
        try {
            record = read_record(read_file(*options.resume));
        } catch (const RecordError& error) {
            throw Failure(ExitCode::bad_data,
                          "cannot resume from '" + *options.resume + "': " + error.what());
        }
    } else if (options.state) {
        record.start_state = read_file(*options.state);
    }

    try {
        ReplayedGame replayed = replay(module, options.players, record);
        return {std::move(record), std::move(replayed)};
    } catch (const CreateError& error) {
        const std::string module_name = "module '" + module.path() + "'";
        if (options.resume)
            throw Failure(ExitCode::bad_data, "cannot resume from '" + *options.resume +
                                                  "': " + module_name +
                                                  " refused its start state: " + error.what());
        if (options.state)
            throw Failure(ExitCode::bad_data, module_name + " refused the state text in '" +
                                                  *options.state + "': " + error.what());
        throw Failure(ExitCode::module, module_name + " refused to make a game for " +
                                            std::to_string(options.players) +
                                            " players: " + error.what());
    } catch (const ReplayError& error) {
        throw Failure(ExitCode::bad_data,
                      "cannot resume from '" + *options.resume + "': " + error.what());
    }
}

ExitCode run(int argc, const char* const argv[]) {
    const Options options = parse_options(argc - 1, argv + 1);
    if (options.help) {
        std::cout << usage_text();
        return ExitCode::success;
    }
    if (options.version) {
        std::cout << "morris " << HOST_VERSION << '\n';
        return ExitCode::success;
    }
    const Module module(options.module ? *options.module : default_module_path());
    const std::string engine_path =
        options.engine ? *options.engine : default_engine_path(module.path());
    LazyComputer computer(engine_path, options.level, options.think_ms, options.threads);

    if (options.games) {
        LazyComputer opponent(options.opponent_engine ? *options.opponent_engine : engine_path,
                              options.opponent_level ? options.opponent_level : options.level,
                              options.think_ms, options.threads);
        Computer& first = computer.get();
        Computer& second = opponent.get();
        MatchSettings settings;
        settings.players = options.players;
        if (options.state) settings.start_state = read_file(*options.state);
        settings.games = *options.games;
        const bool two_engines = first.path != second.path;
        settings.first_name = "level " + std::to_string(first.limits.level) +
                              (two_engines ? " of " + first.path : "");
        settings.second_name = "level " + std::to_string(second.limits.level) +
                               (two_engines ? " of " + second.path : "");
        if (settings.first_name == settings.second_name) {
            settings.first_name += " (first)";
            settings.second_name += " (second)";
        }
        return play_match(module, settings, first, second);
    }

    auto [record, replayed] = start_game(options, module);
    std::vector<bool> computer_plays(static_cast<std::size_t>(std::max(options.players, 0)), false);
    if (options.computer) {
        const Game& game = *replayed.game;
        bool named = false;
        std::string names;
        for (std::size_t p = 0; p < computer_plays.size(); ++p) {
            const std::string name = game.playerName(static_cast<std::int32_t>(p));
            names += (p ? ", " : "") + name;
            if (*options.computer == "both" || name == *options.computer)
                computer_plays[p] = named = true;
        }
        if (!named)
            throw Failure(ExitCode::usage, "--computer " + *options.computer +
                                               ": the players are " + names + " (or both)");
        computer.get(); // a computer player that cannot be loaded stops the host now
    }
    Session session(module, options.players, std::move(record), std::move(replayed), options.save,
                    computer, std::move(computer_plays));
    LineInput input;
    return session.play(input);
}

} // namespace

int main(int argc, char* argv[]) {
    int code = 0;
    try {
        code = static_cast<int>(run(argc, argv));
    } catch (const Failure& failure) {
        report(failure.what());
        code = static_cast<int>(failure.code());
    } catch (const std::bad_alloc&) {
        report("out of memory");
        code = static_cast<int>(ExitCode::internal);
    } catch (const std::exception& error) {
        report(std::string("internal error: ") + error.what());
        code = static_cast<int>(ExitCode::internal);
    } catch (...) {
        report("internal error: an unknown exception");
        code = static_cast<int>(ExitCode::internal);
    }
    std::cout.flush();
    return code;
}
