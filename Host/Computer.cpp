#include "Computer.h"

#include "Failure.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

namespace host {

EngineLibrary::EngineLibrary(const std::string& path)
    : path_(path), library_(path, "engine"), create_(reinterpret_cast<EngineCreateFunction>(
                                                 library_.require("engine_create", "an engine"))) {}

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

std::string default_engine_path(const std::string& module_path) {
    const std::filesystem::path module(module_path);
    return (module.parent_path() / (module.stem().string() + "_engine.so")).string();
}

LazyComputer::LazyComputer(std::string path, std::optional<std::int32_t> level,
                           std::int32_t think_ms, std::optional<std::int32_t> threads)
    : path_(std::move(path)), level_(level), think_ms_(think_ms), threads_(threads) {}

Computer& LazyComputer::get() {
    if (computer_.engine) return computer_;
    auto library = std::make_unique<EngineLibrary>(path_);
    std::unique_ptr<Engine> engine = library->create();
    const std::int32_t top = engine->maxLevel();
    if (level_ && *level_ > top)
        throw Failure(ExitCode::usage, "--level " + std::to_string(*level_) + ": engine '" + path_ +
                                           "' has the levels 1 to " + std::to_string(top));
    if (threads_) {
        try {
            engine->setOption("threads", std::to_string(*threads_));
        } catch (const std::exception& error) {
            throw Failure(ExitCode::usage, "--threads " + std::to_string(*threads_) + ": engine '" +
                                               path_ + "' refuses it: " + error.what());
        }
    }
    library_ = std::move(library);
    computer_.engine = std::move(engine);
    computer_.path = path_;
    computer_.limits.level = level_ ? *level_ : top;
    computer_.limits.time_ms = think_ms_;
    return computer_;
}

namespace {

// Draws "\r<name> is thinking / depth N" on standard output.
class Indicator : public EngineProgress {
public:
    explicit Indicator(std::string name) : name_(std::move(name)) { draw(0); }
    ~Indicator() override {
        // Blank the line out again.
        std::printf("\r%*s\r", static_cast<int>(width_), "");
        std::fflush(stdout);
    }
    void update(const EngineInfo& info) override { draw(info.depth); }

private:
    void draw(int depth) {
        static constexpr char spinner[] = {'|', '/', '-', '\\'};
        std::string line = name_ + " is thinking " + spinner[turn_++ % 4];
        if (depth > 0) line += "  depth " + std::to_string(depth);
        if (line.size() > width_) width_ = line.size();
        std::printf("\r%-*s", static_cast<int>(width_), line.c_str());
        std::fflush(stdout);
    }

    std::string name_;
    unsigned turn_ = 0;
    std::size_t width_ = 0;
};

} // namespace

std::string ask_engine(Computer& computer, const GameRecord& record, const std::string& name,
                       bool indicator) {
    try {
        if (!indicator)
            return computer.engine->think(record.start_state, record.moves, computer.limits,
                                          nullptr);
        std::fflush(stdout);
        Indicator progress(name);
        return computer.engine->think(record.start_state, record.moves, computer.limits, &progress);
    } catch (const std::exception& error) {
        throw Failure(ExitCode::internal, "engine '" + computer.path + "' failed: " + error.what());
    } catch (...) {
        throw Failure(ExitCode::internal,
                      "engine '" + computer.path + "' failed with a non-standard exception");
    }
}

} // namespace host
