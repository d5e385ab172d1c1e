// A game module loaded from a shared library, and the games it makes.
#pragma once

#include "SharedLibrary.h"

#include "Game.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace host {

// game_create refused to make a game; the text is the module's own message.
class CreateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Module {
public:
    // Loads the library at `path` and looks up game_create. Throws Failure
    // (ExitCode::module) naming the file and the reason.
    explicit Module(const std::string& path);
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const std::string& path() const { return path_; }

    // Calls game_create. Throws CreateError with the module's own message
    // when it refuses; the caller knows what the refusal means.
    std::unique_ptr<Game> create(std::int32_t players, const std::string& state) const;

    // The module's game_create itself, for a presenter that makes its own games.
    GameCreateFunction factory() const { return create_; }

private:
    std::string path_;
    SharedLibrary library_;
    GameCreateFunction create_ = nullptr;
};

// The path of the module that comes with this host: modules/morris.so beside
// the directory of the running executable (the build tree), or else, where
// that is missing, morris.so in the installed layout (lib/morris beside bin).
std::string default_module_path();

} // namespace host
