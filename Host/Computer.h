// The computer opponent: an engine library loaded beside the game module, and
// asking it for a move.
#pragma once

#include "SharedLibrary.h"

#include "Engine.h"
#include "Record.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace host {

class EngineLibrary {
public:
    // Loads the library at `path` and looks up engine_create. Throws Failure
    // (ExitCode::module) naming the file and the reason.
    explicit EngineLibrary(const std::string& path);
    EngineLibrary(const EngineLibrary&) = delete;
    EngineLibrary& operator=(const EngineLibrary&) = delete;

    const std::string& path() const { return path_; }

    // Calls engine_create. Throws Failure (ExitCode::module) when it fails.
    std::unique_ptr<Engine> create() const;

private:
    std::string path_;
    SharedLibrary library_;
    EngineCreateFunction create_ = nullptr;
};

// The engine that goes with a module: "NAME_engine.so" beside "NAME.so".
std::string default_engine_path(const std::string& module_path);

// An engine with the limits to play by.
struct Computer {
    std::unique_ptr<Engine> engine;
    std::string path;    // of its library, for messages
    EngineLimits limits; // level and think time
};

// What the command line asks of an engine beyond its level and time.
struct EngineSettings {
    std::optional<std::string> tables;   // --tables DIR: the setting "tables"
    std::optional<std::int32_t> threads; // --threads N: the setting "threads"
    // The options that gave them, for messages.
    std::string tables_option = "--tables";
    std::string threads_option = "--threads";
};

// Passes `settings` on to `engine` (from the library at `path`, for
// messages); with `report`, what the engine says of the tables it opened is
// printed. Throws Failure (ExitCode::usage) naming the option the engine
// refuses.
void apply_settings(Engine& engine, const std::string& path, const EngineSettings& settings,
                    bool report = true);

// An engine that is loaded when it is first needed: at once for a computer
// player, only on the first hint otherwise.
class LazyComputer {
public:
    // `level_option` names the option that gave `level`, for the message;
    // `settings` are passed on to the engine once it is made.
    LazyComputer(std::string path, std::optional<std::int32_t> level, std::int32_t think_ms,
                 std::string level_option = "--level", EngineSettings settings = {});

    // Loads and starts the engine on the first call. Throws Failure
    // (ExitCode::module) when it cannot be loaded, (ExitCode::usage) when it
    // has no such level or refuses a setting.
    Computer& get();

private:
    std::string path_;
    std::optional<std::int32_t> level_;
    std::int32_t think_ms_;
    std::string level_option_;
    EngineSettings settings_;
    std::unique_ptr<EngineLibrary> library_; // outlives the engine it made
    Computer computer_;
};

// The engine's move for the player to move after `record`, with no terminal
// output; `progress` may be null. Returns an empty text when the engine has no
// move. Throws Failure (ExitCode::internal) when the engine fails.
std::string engine_move(Computer& computer, const GameRecord& record, EngineProgress* progress);

} // namespace host
