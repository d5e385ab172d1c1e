// What each level of the engine may do: how deep it looks and how much random
// offset blurs its judgement of the moves at the root.
#pragma once

#include "Engine.h"
#include "Search.h"

#include <algorithm>
#include <array>

namespace morris::engine {

struct Level {
    int depth; // 0: as deep as the time allows
    int noise; // hundredths of a piece
};

// Chosen so that each level beats the one below it in self-play (see README).
inline constexpr std::array<Level, 10> levels = {{
    {1, 1000}, // 1: close to a random move
    {1, 100},
    {2, 40},
    {3, 20},
    {4, 0},
    {5, 0},
    {6, 0},
    {7, 0},
    {8, 0},
    {0, 0}, // 10: the whole time budget
}};

inline constexpr int top_level = static_cast<int>(levels.size());
inline constexpr int default_time_ms = 1000; // for the top level when no budget is given

inline SearchLimits limits_for(const EngineLimits& asked) {
    const int number = asked.level <= 0 ? top_level : std::min(asked.level, top_level);
    const Level& level = levels[static_cast<std::size_t>(number - 1)];
    SearchLimits limits;
    limits.depth = asked.depth > 0 ? asked.depth : level.depth;
    limits.time_ms = asked.time_ms > 0 ? asked.time_ms : 0;
    if (limits.depth == 0 && limits.time_ms == 0) limits.time_ms = default_time_ms;
    limits.noise = level.noise;
    limits.manage_time = limits.depth == 0;
    limits.seed = asked.seed;
    return limits;
}

} // namespace morris::engine
