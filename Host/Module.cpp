#include "Module.h"

#include "Failure.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace host {

Module::Module(const std::string& path) : path_(path) {
    // A name without a slash would be looked up in the library search path;
    // the user means a file.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    library_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) {
        const char* error = dlerror();
        throw Failure(ExitCode::module,
                      "cannot load module '" + path + "': " + (error ? error : "unknown error"));
    }
    dlerror();
    void* symbol = dlsym(library_, "game_create");
    if (!symbol) {
        dlclose(library_);
        throw Failure(ExitCode::module,
                      "module '" + path +
                          "' has no game_create: it is not a game module for this host");
    }
    create_ = reinterpret_cast<GameCreateFunction>(symbol);
}

Module::~Module() { dlclose(library_); }

std::unique_ptr<Game> Module::create(std::int32_t players, const std::string& state) const {
    Game* game = nullptr;
    try {
        game = create_(players, state);
    } catch (const std::exception& error) {
        throw CreateError(error.what());
    } catch (...) {
        throw CreateError("game_create threw something that is not a standard exception");
    }
    if (!game) throw CreateError("game_create returned no game");
    return std::unique_ptr<Game>(game);
}

std::string default_module_path() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        throw Failure(ExitCode::module, "cannot find the default module: /proc/self/exe: " +
                                            error.message() + "; name one with --module PATH");
    return (self.parent_path().parent_path() / "modules" / "morris.so").string();
}

} // namespace host
