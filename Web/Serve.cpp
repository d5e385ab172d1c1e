#include "Serve.h"

#include "Computer.h"
#include "EnginePool.h"
#include "Games.h"
#include "WebServer.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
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

} // namespace

void serve(const host::Options& options, const host::Module& module) {
    ::signal(SIGPIPE, SIG_IGN); // NOLINT(cert-err33-c)

    const std::string engine_path =
        options.engine ? *options.engine : host::default_engine_path(module.path());
    std::unique_ptr<EnginePool> engine;
    try {
        engine = std::make_unique<EnginePool>(
            engine_path, 2, host::EngineSettings{options.tables, options.threads});
    } catch (const host::Failure& failure) {
        if (options.engine) throw;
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

    std::string dir;
    try {
        dir = default_state_dir();
    } catch (const std::runtime_error& error) {
        throw host::Failure(host::ExitCode::write_failure, error.what());
    }
    Games games(module, std::move(engine), dir, defaults, Limits{});

    ServerConfig config;
    config.listen = options.listen;
    config.port = options.port;
    WebServer server(games, config);
    try {
        server.bind();
    } catch (const std::runtime_error& error) {
        throw host::Failure(host::ExitCode::cannot_listen, error.what());
    }
    std::cout << "Board at " << server.address() << " (Ctrl-C to stop)" << std::endl;
    if (options.open) open_browser(server.address());

    // Runs until a signal ends the program through the host's signal watch
    // (Host/Signals.h), which lets a record being written finish first.
    server.run();
    throw host::Failure(host::ExitCode::cannot_listen, "the server stopped listening");
}

} // namespace web
