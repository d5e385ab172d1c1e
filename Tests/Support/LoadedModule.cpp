#include "LoadedModule.h"

#include <dlfcn.h>

#include <cstdio>
#include <stdexcept>

#include <gtest/gtest.h>

namespace testing_support {

GameCreateFunction morris_create() {
    static const GameCreateFunction create = [] {
        void* library = dlopen(MORRIS_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!library) throw std::runtime_error(std::string("cannot load module: ") + dlerror());
        void* symbol = dlsym(library, "game_create");
        if (!symbol) throw std::runtime_error("module has no game_create");
        return reinterpret_cast<GameCreateFunction>(symbol);
    }();
    return create;
}

GamePtr make_game(const std::string& state, std::int32_t players) {
    return GamePtr(morris_create()(players, state));
}

std::string state(int player, int unplaced0, int unplaced1, const std::string& zeros,
                  const std::string& ones) {
    std::string board(24, '.');
    for (char c : zeros) board[c - 'A'] = '0';
    for (char c : ones) board[c - 'A'] = '1';
    return std::to_string(player) + ' ' + std::to_string(unplaced0) + ' ' +
           std::to_string(unplaced1) + '\n' + board + '\n';
}

std::string capture_stdout(void (*body)(const Game&), const Game& game) {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    body(game);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

} // namespace testing_support
