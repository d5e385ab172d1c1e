#include "Serve.h"

#include "Computer.h"
#include "EnginePool.h"
#include "Games.h"
#include "Replay.h"
#include "StateFiles.h"
#include "TableSet.h"
#include "WebServer.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <iostream>
#include <thread>

extern char** environ; // NOLINT(readability-redundant-declaration)

namespace web {

namespace {

// Starts the desktop's browser on `address`, where there is one.
void open_browser(const std::string& address) {
    const char* const argv[] = {"xdg-open", address.c_str(), nullptr};
    pid_t child = 0;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): posix_spawnp's signature
    if (::posix_spawnp(&child, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv),
                       environ) != 0) {
        host::report("--open: no xdg-open here; open the address above in a browser");
        return;
    }
    // It returns at once once the browser is on its way.
    std::thread([child] {
        int status = 0;
        ::waitpid(child, &status, 0);
    }).detach();
}

// The players that `--computer NAME` gives the computer: a player's name in
// either case, or "both". Throws Failure (ExitCode::usage) for another name.
std::array<bool, 2> computer_players(const host::Module& module, const std::string& name) {
    const auto lower = [](std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    };
    const std::unique_ptr<Game> game = host::replay(module, 2, host::GameRecord{}).game;
    std::array<bool, 2> players{false, false};
    for (std::int32_t p = 0; p < 2; ++p)
        players.at(static_cast<std::size_t>(p)) =
            lower(name) == "both" || lower(name) == lower(game->playerName(p));
    if (!players[0] && !players[1])
        throw host::Failure(host::ExitCode::usage, "--computer " + name + ": the players are " +
                                                       game->playerName(0) + " and " +
                                                       game->playerName(1) + " (or both)");
    return players;
}

// The port the last server used, remembered in the state directory; 0 for none.
int remembered_port(const std::string& file) {
    std::string problem;
    const std::optional<std::string> text = read_state_file(file, 16, problem);
    if (!text) return 0;
    int port = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), port);
    if (error != std::errc() || port < 1 || port > 65535) return 0;
    return port;
}

} // namespace

void serve(const host::Options& options, const host::Module& module) {
    ::signal(SIGPIPE, SIG_IGN); // NOLINT(cert-err33-c)

    const std::string engine_path =
        options.engine ? *options.engine : host::default_engine_path(module.path());
    host::EngineSettings settings{options.tables, options.threads};
    // The Morris engine opens its default tables on first use, unannounced;
    // named here, it opens them at once and says which, as with --tables.
    std::optional<std::string> default_tables;
    if (!options.tables && !options.engine) {
        const std::filesystem::path dir = morris::tables::default_directory();
        std::error_code error;
        if (!dir.empty() && std::filesystem::is_directory(dir, error))
            settings.tables = default_tables = dir.string();
        else
            host::report("no endgame tables" + (dir.empty() ? "" : " in '" + dir.string() + "'") +
                         "; the engine plays without them");
    }
    std::unique_ptr<EnginePool> engine;
    try {
        try {
            engine = std::make_unique<EnginePool>(engine_path, 2, settings);
        } catch (const host::Failure& failure) {
            if (!default_tables || failure.code() != host::ExitCode::usage) throw;
            std::string why = failure.what();
            const std::string option = "--tables " + *default_tables + ": ";
            if (why.rfind(option, 0) == 0) why.erase(0, option.size());
            host::report("the endgame tables in '" + *default_tables + "' cannot be used (" + why +
                         "); the engine plays without them");
            settings.tables = std::string();
            engine = std::make_unique<EnginePool>(engine_path, 2, settings);
        }
    } catch (const host::Failure& failure) {
        if (options.engine || options.computer) throw;
        host::report(std::string(failure.what()) +
                     "; the board plays without the computer and hints");
    }
    Settings defaults;
    if (engine) defaults.level = engine->max_level();
    if (options.level) {
        if (engine && *options.level > engine->max_level())
            throw host::Failure(host::ExitCode::usage, "--level " + std::to_string(*options.level) +
                                                           ": the engine has the levels 1 to " +
                                                           std::to_string(engine->max_level()));
        defaults.level = *options.level;
    }
    defaults.think_ms = std::clamp(options.think_ms, 50, 60000);
    if (options.computer) defaults.computer = computer_players(module, *options.computer);

    std::string dir;
    try {
        dir = default_state_dir();
    } catch (const std::runtime_error& error) {
        throw host::Failure(host::ExitCode::write_failure, error.what());
    }
    Games games(module, std::move(engine), dir, defaults, Limits{});

    // The address stays from one start to the next, so that an open page
    // finds the server again: the last port, unless --port says otherwise.
    const std::string port_file = dir + "/port";
    ServerConfig config;
    config.listen = options.listen;
    config.port = options.port ? *options.port : remembered_port(port_file);
    auto server = std::make_unique<WebServer>(games, config);
    int port = 0;
    try {
        port = server->bind();
    } catch (const std::runtime_error& error) {
        if (options.port || config.port == 0)
            throw host::Failure(host::ExitCode::cannot_listen, error.what());
        host::report("the last port, " + std::to_string(config.port) +
                     ", is in use; the board moves to a new one");
        config.port = 0;
        server = std::make_unique<WebServer>(games, config);
        try {
            port = server->bind();
        } catch (const std::runtime_error& again) {
            throw host::Failure(host::ExitCode::cannot_listen, again.what());
        }
    }
    try {
        write_state_file(port_file, std::to_string(port) + "\n");
    } catch (const host::Failure& failure) {
        host::report(std::string(failure.what()) + "; the next start may get another port");
    }
    std::cout << "Board at " << server->address() << " (Ctrl-C to stop)" << std::endl;
    if (options.open) open_browser(server->address());

    // Runs until a signal ends the program through the host's signal watch
    // (Host/Signals.h), which lets a record being written finish first.
    server->run();
    throw host::Failure(host::ExitCode::cannot_listen, "the server stopped listening");
}

} // namespace web
