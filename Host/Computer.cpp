/*
 * Loads an engine library, makes and sets up its engine, and asks it for moves. LazyComputer ties
 * the steps together on the first call of get() and hands out the same Computer afterwards.
 * Exceptions from the engine's creation, its options and its thinking are turned into Failure,
 * whose exit code tells a bad module, a bad option value and a failed search apart.
 */
#include "Computer.h"

#include "Failure.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <utility>

namespace host {

// create_ is looked up through library_, so library_ has to be declared before it in the class:
// members are initialised in the order of declaration.
EngineLibrary::EngineLibrary(const std::string& path)
    : path_(path), library_(path, "engine"), create_(reinterpret_cast<EngineCreateFunction>(
                                                 library_.require("engine_create", "an engine"))) {}

// The raw pointer from the library is owned by the unique_ptr from here on. An exception of any
// type and a null result both end as a module failure.
std::unique_ptr<Engine> EngineLibrary::create() const {
    Engine* engine = nullptr;
    try {
        engine = create_();
    } catch (const std::exception& error) {
        throw Failure(ExitCode::module, "engine '" + path_ + "' cannot start: " + error.what());
    } catch (...) {
        throw Failure(ExitCode::module,
                      "engine '" + path_ + "' cannot start: a non-standard exception");
    }
    if (!engine) throw Failure(ExitCode::module, "engine '" + path_ + "' made no engine");
    return std::unique_ptr<Engine>(engine);
}

// Looks beside the module: "games/morris.so" gives "games/morris_engine.so", and a bare
// "morris.so" gives "morris_engine.so".
std::string default_engine_path(const std::string& module_path) {
    const std::filesystem::path module(module_path);
    return (module.parent_path() / (module.stem().string() + "_engine.so")).string();
}

// A setting that is absent is not sent, so the engine keeps its own default. A refusal is a usage
// failure that names the option and its value; `report` affects only the text that the tables
// option returns.
void apply_settings(Engine& engine, const std::string& path, const EngineSettings& settings,
                    bool report) {
    if (settings.tables) {
        try {
            const std::string effect = engine.setOption("tables", *settings.tables);
            if (report && !effect.empty()) std::cout << "Engine: " << effect << '\n';
        } catch (const std::exception& error) {
            throw Failure(ExitCode::usage, settings.tables_option + " " + *settings.tables +
                                               ": engine '" + path + "': " + error.what());
        }
    }
    if (settings.threads) {
        try {
            engine.setOption("threads", std::to_string(*settings.threads));
        } catch (const std::exception& error) {
            throw Failure(ExitCode::usage, settings.threads_option + " " +
                                               std::to_string(*settings.threads) + ": engine '" +
                                               path + "' refuses it: " + error.what());
        }
    }
}

LazyComputer::LazyComputer(std::string path, std::optional<std::int32_t> level,
                           std::int32_t think_ms, std::string level_option, EngineSettings settings)
    : path_(std::move(path)), level_(level), think_ms_(think_ms),
      level_option_(std::move(level_option)), settings_(std::move(settings)) {}

// The engine pointer doubles as the mark that loading is done. Everything is built in locals and
// stored only after the last step that can refuse, so a failed call leaves no half-made computer
// and the next one starts afresh.
Computer& LazyComputer::get() {
    if (computer_.engine) return computer_;
    auto library = std::make_unique<EngineLibrary>(path_);
    std::unique_ptr<Engine> engine = library->create();
    const std::int32_t top = engine->maxLevel();
    // The top level is known only once the engine exists, so this check can't come earlier. With a
    // top of 5, level 7 is refused, and no level at all means 5.
    if (level_ && *level_ > top)
        throw Failure(ExitCode::usage, level_option_ + " " + std::to_string(*level_) +
                                           ": engine '" + path_ + "' has the levels 1 to " +
                                           std::to_string(top));
    apply_settings(*engine, path_, settings_);
    // The engine's code lives in the library, which must stay loaded as long as the engine exists.
    // The locals keep to this as well: the engine, declared later, is destroyed first if something
    // throws.
    library_ = std::move(library);
    computer_.engine = std::move(engine);
    computer_.path = path_;
    computer_.limits.level = level_ ? *level_ : top;
    computer_.limits.time_ms = think_ms_;
    return computer_;
}

// The engine gets the start and all the moves, not just the present position, so it can see
// earlier positions too.
std::string engine_move(Computer& computer, const GameRecord& record, EngineProgress* progress) {
    try {
        return computer.engine->think(record.start_state, record.moves, computer.limits, progress);
    } catch (const std::exception& error) {
        throw Failure(ExitCode::internal, "engine '" + computer.path + "' failed: " + error.what());
    } catch (...) {
        throw Failure(ExitCode::internal,
                      "engine '" + computer.path + "' failed with a non-standard exception");
    }
}

} // namespace host
