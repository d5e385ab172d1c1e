/*
 * Wraps the game_create function of a shared library, so that its games come out as owned objects
 * and its failures as CreateError, and works out which library to use when none is named.
 */
#include "Module.h"

#include "Failure.h"

#include <filesystem>
#include <system_error>

namespace host {

// Members are initialised in the order of their declaration, and create_ needs library_ to be
// loaded already.
Module::Module(const std::string& path)
    : path_(path), library_(path, "module"),
      create_(
          reinterpret_cast<GameCreateFunction>(library_.require("game_create", "a game module"))) {}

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
    // For /x/build/bin/morris this is /x/build/modules/morris.so.
    const std::filesystem::path built = self.parent_path().parent_path() / "modules" / "morris.so";
    const std::filesystem::path installed =
        self.parent_path() / HOST_INSTALLED_MODULE_DIR / "morris.so";
    // The build tree wins when both files exist. When neither does, its path is still returned,
    // and loading it then reports the missing file.
    if (std::filesystem::exists(built, error) || !std::filesystem::exists(installed, error))
        return built.string();
    return installed.lexically_normal().string();
}

} // namespace host
