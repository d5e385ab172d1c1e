// The static judgement of a position, for the player to move, in hundredths of
// a piece. The weights were set by self-play matches (see the README).
#pragma once

#include "Position.h"

#include <bit>

namespace morris::engine {

struct Weights {
    int piece = 100;      // a piece on the board or yet to place
    int closed_mill = 12; // a complete mill, which can be opened and closed again
    int open_mill = 0;    // two pieces of a mill and its third place free
    int ready_mill = 30;  // ... and a piece of the player can go there next move
    int mobility = 20;    // each step a non-flying player can make
    int blocked = 20;     // each piece of a non-flying player that cannot step
    int flying = 20;      // a player down to three pieces flies anywhere
    int threat = 70;      // the player to move can close a mill at once
    // While pieces are still to be placed, on top of mobility and blocked:
    // the room a player will have to move once placing is over.
    int placing_mobility = 10;
    int placing_blocked = 0;
};

inline constexpr Weights default_weights{};

namespace detail {

struct Features {
    int pieces = 0, closed = 0, open = 0, ready = 0, steps = 0, stuck = 0;
    bool flying = false;
};

inline Features features(const Position& p, int player) {
    Features f;
    const Bitboard mine = p.board[player];
    const Bitboard free = p.empty();
    f.pieces = p.pieces(player);
    f.flying = p.flying(player);
    const bool placing = p.placing(player);
    for (Bitboard m : mills) {
        const int own = std::popcount(mine & m);
        if (own == 3) {
            ++f.closed;
        } else if (own == 2 && (m & free)) {
            ++f.open;
            const int third = std::countr_zero(m & free);
            const Bitboard helpers = mine & ~m;
            if (placing || (f.flying ? helpers != 0 : (neighbour_table[third] & helpers) != 0))
                ++f.ready;
        }
    }
    if (!f.flying) {
        for (Bitboard b = mine; b; b &= b - 1) {
            const int steps = std::popcount(neighbour_table[std::countr_zero(b)] & free);
            f.steps += steps;
            f.stuck += steps == 0;
        }
    }
    return f;
}

inline int score(const Features& f, const Weights& w, bool placing) {
    const int mobility = w.mobility + (placing ? w.placing_mobility : 0);
    const int blocked = w.blocked + (placing ? w.placing_blocked : 0);
    return f.pieces * w.piece + f.closed * w.closed_mill + f.open * w.open_mill +
           f.ready * w.ready_mill + f.steps * mobility - f.stuck * blocked +
           (f.flying ? w.flying : 0);
}

} // namespace detail

// Returns the value of `p` for the player to move.
inline int evaluate(const Position& p, const Weights& w = default_weights) {
    const auto mine = detail::features(p, p.side);
    const auto theirs = detail::features(p, p.side ^ 1);
    const bool placing = !p.all_placed();
    return detail::score(mine, w, placing) - detail::score(theirs, w, placing) +
           (mine.ready ? w.threat : 0);
}

} // namespace morris::engine
