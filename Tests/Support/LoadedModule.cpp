/*
 * Opens the module on first use, keeps its game_create for later calls and builds games and state
 * texts for the tests.
 */
#include "LoadedModule.h"

#include <dlfcn.h>

#include <stdexcept>

namespace testing_support {

GameCreateFunction morris_create() {
    // Initialised once; if the lambda throws, the next call tries again. The library is never
    // closed, since games run its code.
    static const GameCreateFunction create = [] {
        void* library = dlopen(MORRIS_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            throw std::runtime_error(std::string("Could not load library '") + MORRIS_MODULE_PATH +
                                     "': " + dlerror());
        void* symbol = dlsym(library, "game_create");
        if (!symbol)
            throw std::runtime_error(std::string(MORRIS_MODULE_PATH) + " has no game_create");
        return reinterpret_cast<GameCreateFunction>(symbol);
    }();
    return create;
}

GamePtr make_game(const std::string& state, std::int32_t players) {
    return GamePtr(morris_create()(players, state));
}

std::string state(int player, int unplaced0, int unplaced1, const std::string& zeros,
                  const std::string& ones) {
    // 'A' is index 0 and 'X' 23, so letters must lie in that range; a letter in both lists ends up
    // as '1'.
    std::string board(24, '.');
    for (char c : zeros) board[c - 'A'] = '0';
    for (char c : ones) board[c - 'A'] = '1';
    return std::to_string(player) + ' ' + std::to_string(unplaced0) + ' ' +
           std::to_string(unplaced1) + '\n' + board + '\n';
}

} // namespace testing_support
