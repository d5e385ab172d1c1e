// Every move that the module accepts in a position, generated from bitboards,
// and the count of them without generating.
#pragma once

#include "Position.h"

#include <bit>

namespace morris::engine {

// More than any position allows: a move needs a free target, so steps times
// (1 + opponent pieces) stays below 3 * 11 * 11 for flying pieces and below
// 320 for all others, whatever a state text puts on the board.
inline constexpr int max_moves = 3 * 21 * 10;

struct MoveList {
    Move moves[max_moves];
    int size = 0;

    void add(int from, int to, int remove) {
        moves[size++] = {static_cast<std::uint8_t>(from), static_cast<std::uint8_t>(to),
                         static_cast<std::uint8_t>(remove)};
    }
    const Move* begin() const { return moves; }
    const Move* end() const { return moves + size; }
};

// The opponent's pieces that a mill may remove: those outside complete mills,
// or all of them when every one stands in a mill.
inline Bitboard removable(Bitboard theirs) {
    const Bitboard loose = theirs & ~protected_places(theirs);
    return loose ? loose : theirs;
}

// Calls visit(from, to) for each source and target of the player to move,
// from = no_place while placing.
template <typename Visit>
inline void for_each_step(const Position& p, Visit&& visit) {
    const int s = p.side;
    const Bitboard free = p.empty();
    if (p.placing(s)) {
        for (Bitboard t = free; t; t &= t - 1) visit(no_place, std::countr_zero(t));
        return;
    }
    const bool flying = std::popcount(p.board[s]) <= 3;
    for (Bitboard f = p.board[s]; f; f &= f - 1) {
        const int from = std::countr_zero(f);
        const Bitboard targets = flying ? free : neighbour_table[from] & free;
        for (Bitboard t = targets; t; t &= t - 1) visit(from, std::countr_zero(t));
    }
}

// Calls visit(from, to, remove) for every legal move of the player to move,
// in the order of generate().
template <typename Visit>
inline void for_each_move(const Position& p, Visit&& visit) {
    const int s = p.side;
    const Bitboard kills = removable(p.board[s ^ 1]);
    for_each_step(p, [&](int from, int to) {
        visit(from, to, no_place);
        const Bitboard mine = (from == no_place ? p.board[s] : p.board[s] & ~bit(from)) | bit(to);
        if (closes_mill(mine, to))
            for (Bitboard r = kills; r; r &= r - 1) visit(from, to, std::countr_zero(r));
    });
}

// Appends every legal move of the player to move to `list`.
inline void generate(const Position& p, MoveList& list) {
    for_each_move(p, [&](int from, int to, int remove) { list.add(from, to, remove); });
}

// Whether the player to move has a move that closes a mill.
inline bool can_close_mill(const Position& p) {
    const int s = p.side;
    const Bitboard mine = p.board[s], free = p.empty();
    const bool placing = p.placing(s), flying = std::popcount(mine) <= 3;
    for (Bitboard m : mills) {
        if (std::popcount(mine & m) != 2 || !(m & free)) continue;
        const Bitboard helpers = mine & ~m;
        if (placing ||
            (flying ? helpers != 0 : (neighbour_table[std::countr_zero(m & free)] & helpers) != 0))
            return true;
    }
    return false;
}

// The number of legal moves of the player to move.
inline int count_moves(const Position& p) {
    const int s = p.side;
    const int kills = std::popcount(removable(p.board[s ^ 1]));
    int count = 0;
    for_each_step(p, [&](int from, int to) {
        const Bitboard mine = (from == no_place ? p.board[s] : p.board[s] & ~bit(from)) | bit(to);
        count += 1 + (closes_mill(mine, to) ? kills : 0);
    });
    return count;
}

} // namespace morris::engine
