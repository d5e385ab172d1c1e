// morris: plays a game module in the terminal.

#include "Computer.h"
#include "Failure.h"
#include "Files.h"
#include "GameSession.h"
#include "LineInput.h"
#include "Match.h"
#include "Module.h"
#include "Options.h"
#include "PresenterLibrary.h"
#include "Record.h"
#include "Replay.h"
#include "Session.h"
#include "Signals.h"
#ifdef HOST_HAVE_WEB
#include "Serve.h"
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace host;

// `name` is a player's name, in either case.
bool same_name(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// The options that make a continued game play as this one does.
std::string how_played(const Options& options) {
    std::string text;
    const auto add = [&text](const std::string& option) {
        text += (text.empty() ? "" : " ") + option;
    };
    if (options.module) add("--module '" + *options.module + "'");
    if (options.players != 2) add("--players " + std::to_string(options.players));
    if (options.computer) add("--computer " + *options.computer);
    if (options.level) add("--level " + std::to_string(*options.level));
    if (options.think_ms != Options{}.think_ms) add("--think " + std::to_string(options.think_ms));
    if (options.engine) add("--engine '" + *options.engine + "'");
    if (options.tables) add("--tables '" + *options.tables + "'");
    if (options.threads) add("--threads " + std::to_string(*options.threads));
    return text;
}

// The options of how a game is played that its record keeps: who the
// computer plays, its level, think time and threads. A --computer name with
// a space in it is left out.
std::string recorded_options(const Options& options) {
    std::string text;
    const auto add = [&text](const std::string& option) {
        text += (text.empty() ? "" : " ") + option;
    };
    if (options.computer && options.computer->find(' ') == std::string::npos &&
        !same_name(*options.computer, "none"))
        add("--computer " + *options.computer);
    if (options.level) add("--level " + std::to_string(*options.level));
    if (options.think_ms != Options{}.think_ms) add("--think " + std::to_string(options.think_ms));
    if (options.threads) add("--threads " + std::to_string(*options.threads));
    return text;
}

// Takes what the --resume record keeps of how its game was played, where
// the command line does not say otherwise. A record that cannot be read is
// left to start_game, which says why.
void take_recorded_options(Options& options) {
    GameRecord record;
    try {
        record = read_record(read_file(*options.resume));
    } catch (const std::exception&) {
        return;
    }
    if (record.host_options.empty()) return;
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at <= record.host_options.size()) {
        const std::size_t end =
            std::min(record.host_options.find(' ', at), record.host_options.size());
        words.push_back(record.host_options.substr(at, end - at));
        at = end + 1;
    }
    std::vector<const char*> arguments;
    for (const std::string& word : words) arguments.push_back(word.c_str());
    Options recorded;
    try {
        recorded = parse_options(static_cast<int>(arguments.size()), arguments.data());
    } catch (const Failure& failure) {
        throw Failure(ExitCode::bad_data, "cannot resume from '" + *options.resume +
                                              "': its host-options line: " + failure.what());
    }
    if (recorded.module || recorded.state || recorded.resume || recorded.save || recorded.engine ||
        recorded.tables || recorded.games || recorded.web || recorded.players != 2)
        throw Failure(ExitCode::bad_data,
                      "cannot resume from '" + *options.resume +
                          "': its host-options line may hold only --computer, --level, --think "
                          "and --threads");
    if (!options.computer) options.computer = recorded.computer;
    if (!options.level) options.level = recorded.level;
    if (!options.think_given) options.think_ms = recorded.think_ms;
    if (!options.threads) options.threads = recorded.threads;
}

// Where the start of the game comes from, for messages.
std::string start_source(const Options& options) {
    if (options.resume) return "cannot resume from '" + *options.resume + "'";
    if (options.state) return "cannot start from the state text in '" + *options.state + "'";
    return "cannot start the game";
}

// For a --state file that holds a game record: what it is and which option
// reads it.
std::string record_hint(const std::string& path) {
    try {
        if (read_file(path).rfind("game-record ", 0) == 0)
            return " (the file is a game record: continue it with --resume '" + path + "')";
    } catch (const Failure&) {}
    return "";
}

// For a --resume file that the module takes as a state text: the same.
std::string state_text_hint(const Module& module, const Options& options) {
    const std::string& path = *options.resume;
    try {
        const std::string text = read_file(path);
        if (text.empty()) return "";
        module.create(options.players, text);
        return " (the file is a state text of the game: start from it with --state '" + path + "')";
    } catch (const std::exception&) {
        return "";
    }
}

// Makes the game the options ask for.
std::unique_ptr<GameSession> start_game(const Options& options, const Module& module) {
    GameRecord record;
    record.host_options = recorded_options(options);
    if (options.resume) {
        try {
            record = read_record(read_file(*options.resume));
            // How it goes on now, the recorded options taken in.
            record.host_options = recorded_options(options);
        } catch (const RecordError& error) {
            throw Failure(ExitCode::bad_data, "cannot resume from '" + *options.resume + "'" +
                                                  state_text_hint(module, options) + ": " +
                                                  error.what());
        }
    } else if (options.state) {
        record.start_state = read_file(*options.state);
    }

    // An existing --save file is replaced only when it is the game being
    // continued, or when the user says so.
    Existing first_save = Existing::refuse;
    if (options.force) first_save = Existing::replace;
    if (options.save && options.resume) {
        const std::optional<FileId> save = file_id(*options.save);
        if (save && save == file_id(*options.resume)) first_save = Existing::replace;
    }

    try {
        return std::make_unique<GameSession>(module, options.players, std::move(record),
                                             options.save, first_save);
    } catch (const CreateError& error) {
        const std::string module_name = "module '" + module.path() + "'";
        if (options.resume)
            throw Failure(ExitCode::bad_data, "cannot resume from '" + *options.resume +
                                                  "': " + module_name +
                                                  " refused its start state: " + error.what());
        if (options.state)
            throw Failure(ExitCode::bad_data,
                          module_name + " refused the state text in '" + *options.state + "'" +
                              record_hint(*options.state) + ": " + error.what());
        throw Failure(ExitCode::module, module_name + " refused to make a game for " +
                                            std::to_string(options.players) +
                                            " players: " + error.what());
    } catch (const ReplayError& error) {
        throw Failure(ExitCode::bad_data,
                      "cannot resume from '" + *options.resume + "': " + error.what());
    } catch (const Failure& failure) {
        if (failure.code() != ExitCode::cant_create) throw;
        const std::string& file = *options.save;
        throw Failure(ExitCode::cant_create,
                      "--save '" + file + "': the file exists already. To continue its game: " +
                          "--resume '" + file + "' --save '" + file +
                          "'; to replace it: --force; or choose another name");
    }
}

// With an engine at hand, refuses a game whose player to move has no move:
// the game could not go on (and a module may fail on every move there).
void check_player_can_move(const Options& options, LazyComputer& computer, const Game& game,
                           const GameRecord& record) {
    Computer* engine = nullptr;
    try {
        engine = &computer.get();
    } catch (const Failure& failure) {
        if (failure.code() == ExitCode::module) return; // no engine: no check
        throw;
    }
    const EngineLimits kept = engine->limits;
    engine->limits.depth = 1;
    engine->limits.time_ms = 0;
    std::string move;
    try {
        move = engine_move(*engine, record, nullptr);
    } catch (const Failure& failure) {
        engine->limits = kept;
        throw Failure(ExitCode::bad_data, start_source(options) + ": " + failure.what());
    }
    engine->limits = kept;
    if (move.empty())
        throw Failure(ExitCode::bad_data,
                      start_source(options) + ": " + game.playerName(game.currentPlayer()) +
                          " is to move and has no move (engine '" + engine->path +
                          "' finds none), so the game cannot go on");
}

ExitCode run(int argc, const char* const argv[]) {
    Options options = parse_options(argc - 1, argv + 1);
    if (options.resume && !options.web && !options.games) take_recorded_options(options);
    if (options.help) {
        std::cout << usage_text();
        return ExitCode::success;
    }
    if (options.version) {
        std::cout << "morris " << HOST_VERSION << '\n';
        return ExitCode::success;
    }
    if (options.save) check_save_name(*options.save);
    const Module module(options.module ? *options.module : default_module_path());
    const std::string engine_path =
        options.engine ? *options.engine : default_engine_path(module.path());
    const EngineSettings engine_settings{options.tables, options.threads};
    LazyComputer computer(engine_path, options.level, options.think_ms, "--level", engine_settings);
    // A level is checked against the engine's own range at once.
    if (options.level) computer.get();

    if (options.web) {
#ifdef HOST_HAVE_WEB
        web::serve(options, module);
#else
        throw Failure(ExitCode::usage, "--web: this morris was built without the web board; "
                                       "install Boost and nlohmann-json (Debian: libboost-dev "
                                       "nlohmann-json3-dev) and "
                                       "build again");
#endif
    }

    if (options.games) {
        // The first side's settings go to the second only when it is the
        // same engine: another engine may have no such settings.
        EngineSettings opponent_settings;
        if (!options.opponent_engine) opponent_settings = engine_settings;
        if (options.opponent_tables) {
            opponent_settings.tables = options.opponent_tables;
            opponent_settings.tables_option = "--opponent-tables";
        }
        if (options.opponent_threads) {
            opponent_settings.threads = options.opponent_threads;
            opponent_settings.threads_option = "--opponent-threads";
        }
        LazyComputer opponent(
            options.opponent_engine ? *options.opponent_engine : engine_path,
            options.opponent_level ? options.opponent_level : options.level, options.think_ms,
            options.opponent_level ? "--opponent-level" : "--level", opponent_settings);
        Computer& first = computer.get();
        Computer& second = opponent.get();
        MatchSettings settings;
        settings.players = options.players;
        if (options.state) {
            settings.start_state = read_file(*options.state);
            std::unique_ptr<Game> game;
            try {
                game = module.create(options.players, settings.start_state);
            } catch (const CreateError& error) {
                throw Failure(ExitCode::bad_data,
                              "module '" + module.path() + "' refused the state text in '" +
                                  *options.state + "'" + record_hint(*options.state) + ": " +
                                  error.what());
            }
            GameRecord record;
            record.start_state = settings.start_state;
            check_player_can_move(options, computer, *game, record);
        }
        settings.games = *options.games;
        if (options.opening_moves) settings.opening_moves = *options.opening_moves;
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

    // Loaded before the game starts (and its --save file is written), so
    // that a signal from then on finds the game ready to report.
    const Words words(module);
    const std::unique_ptr<GameSession> game = start_game(options, module);
    std::vector<bool> computer_plays(static_cast<std::size_t>(std::max(options.players, 0)), false);
    // "none" takes back a computer player that a resumed record names.
    if (options.computer && !same_name(*options.computer, "none")) {
        bool named = false;
        std::string names;
        for (std::size_t p = 0; p < computer_plays.size(); ++p) {
            const std::string name = game->game().playerName(static_cast<std::int32_t>(p));
            names += (p ? ", " : "") + name;
            if (same_name(*options.computer, "both") || same_name(name, *options.computer))
                computer_plays[p] = named = true;
        }
        if (!named)
            throw Failure(ExitCode::usage, "--computer " + *options.computer +
                                               ": the players are " + names +
                                               " (or both, or none)");
        computer.get(); // a computer player that cannot be loaded stops the host now
    }
    if (!game->finished() && (options.state || options.resume))
        check_player_can_move(options, computer, game->game(), game->record());
    std::vector<std::string> own_files;
    if (options.resume) own_files.push_back(*options.resume);
    Session session(*game, computer, std::move(computer_plays), std::move(own_files), words,
                    how_played(options));
    LineInput input;
    return session.play(input);
}

} // namespace

int main(int argc, char* argv[]) {
    const SignalWatch watch;
    int code = 0;
    try {
        code = static_cast<int>(run(argc, argv));
        keep_last_word();
    } catch (const Failure& failure) {
        keep_last_word();
        report(failure.what());
        code = static_cast<int>(failure.code());
    } catch (const std::bad_alloc&) {
        keep_last_word();
        report("out of memory");
        code = static_cast<int>(ExitCode::internal);
    } catch (const std::exception& error) {
        keep_last_word();
        report(std::string("internal error: ") + error.what());
        code = static_cast<int>(ExitCode::internal);
    } catch (...) {
        keep_last_word();
        report("internal error: an unknown exception");
        code = static_cast<int>(ExitCode::internal);
    }
    // A result nobody could read is no success.
    std::cout.flush();
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout) || !std::cout) {
        const int error = errno;
        if (code == 0) {
            report(std::string("cannot write to standard output") +
                   (error ? std::string(": ") + std::strerror(error) : std::string()));
            code = static_cast<int>(ExitCode::write_failure);
        }
    }
    return code;
}
