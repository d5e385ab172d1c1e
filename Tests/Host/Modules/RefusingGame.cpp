// A game module whose game_create always refuses, with a message of its own.
#include "Game.h"

#include <stdexcept>

extern "C" __attribute__((visibility("default"))) Game* game_create(std::int32_t,
                                                                    const std::string&) {
    throw std::runtime_error("This module makes no games.");
}
