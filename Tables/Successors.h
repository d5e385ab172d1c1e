// The value of a moving-phase position as the best of its successors' values,
// on the rules on bitboards (which the tests prove equal to the module's). Shared
// by the generator, the consistency check and the tests.
#pragma once

#include "MoveGeneration.h"
#include "Value.h"

#include <bit>

namespace morris::tables {

// Calls visit(from, to, capture, mine_after, theirs_after) for every legal
// move of the player to move with `mine` against `theirs`, the moves of one
// piece one after another; returns the number of moves.
template <typename Visit>
int for_each_move_of(Bitboard mine, Bitboard theirs, Visit&& visit) {
    engine::Position p;
    p.board[0] = mine;
    p.board[1] = theirs;
    p.unplaced[0] = p.unplaced[1] = 0;
    int moves = 0;
    engine::for_each_move(p, [&](int from, int to, int remove) {
        ++moves;
        const Bitboard after = (mine & ~engine::bit(from)) | engine::bit(to);
        const bool capture = remove != engine::no_place;
        visit(from, to, capture, after, capture ? theirs & ~engine::bit(remove) : theirs);
    });
    return moves;
}

// Calls visit(capture, mine_after, theirs_after) for every legal move of the
// player to move with `mine` against `theirs`; returns the number of moves.
template <typename Visit>
int for_each_move(Bitboard mine, Bitboard theirs, Visit&& visit) {
    return for_each_move_of(mine, theirs,
                            [&](int, int, bool capture, Bitboard moved, Bitboard left) {
                                visit(capture, moved, left);
                            });
}

// The best value for the player to move over all moves, where
// `value_after(mine, theirs)` gives the value of a successor for the
// opponent, who is to move there with `mine` against `theirs`. Taking the
// opponent down to two pieces wins at once, and a player with no move (four
// pieces or more: three fly) has lost.
template <typename Lookup>
Value best_of_successors(Bitboard mine, Bitboard theirs, Lookup&& value_after) {
    Value best = Value::loss(0);
    bool any = false;
    for_each_move(mine, theirs, [&](bool, Bitboard moved, Bitboard left) {
        const Value v =
            std::popcount(left) == 2 ? Value::win(1) : value_after(left, moved).before();
        if (!any || v.better_than(best)) best = v;
        any = true;
    });
    return best;
}

} // namespace morris::tables
