// The computer opponent: an engine library loaded beside the game module, and
// asking it for a move with an optional thinking indicator on the terminal.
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

// An engine that is loaded when it is first needed: at once for a computer
// player, only on the first hint otherwise.
class LazyComputer {
public:
    // `threads`, when given, is passed to the engine's "threads" setting.
    LazyComputer(std::string path, std::optional<std::int32_t> level, std::int32_t think_ms,
                 std::optional<std::int32_t> threads = std::nullopt);

    // Loads and starts the engine on the first call. Throws Failure
    // (ExitCode::module) when it cannot be loaded, (ExitCode::usage) when it
    // has no such level or refuses the thread count.
    Computer& get();

private:
    std::string path_;
    std::optional<std::int32_t> level_;
    std::int32_t think_ms_;
    std::optional<std::int32_t> threads_;
    std::unique_ptr<EngineLibrary> library_; // outlives the engine it made
    Computer computer_;
};

// Asks `computer` for the move of the player to move after `record`. With
// `indicator` the terminal shows "NAME is thinking" with a spinner and the
// depth reached, erased again before returning. Returns an empty text when
// the engine has no move. Throws Failure (ExitCode::internal) when the engine
// fails.
std::string ask_engine(Computer& computer, const GameRecord& record, const std::string& name,
                       bool indicator);

} // namespace host
