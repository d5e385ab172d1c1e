// Counting the move sequences of a given length from a position, the usual
// proof that move generation and the end-of-game test are exact. A move that
// ends the game (won or drawn) is a leaf: nothing is played after it.
#pragma once

#include "MoveGeneration.h"
#include "Position.h"

#include <cstdint>

namespace morris::engine {

inline std::uint64_t perft(const Position& p, History& history, int depth) {
    if (depth <= 0) return 1;
    if (depth == 1) return static_cast<std::uint64_t>(count_moves(p));
    MoveList list;
    generate(p, list);
    std::uint64_t total = 0;
    for (Move m : list) {
        const History::Mark mark = history.mark();
        const Position next = play(p, m);
        if (history.after(next, m) == Outcome::Continue) total += perft(next, history, depth - 1);
        history.undo(mark);
    }
    return total;
}

} // namespace morris::engine
