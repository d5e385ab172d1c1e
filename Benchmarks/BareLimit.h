// The bare limit of the board design: a game held in two plain 64-bit words,
// to which already decoded moves are applied without judging them, followed
// by the same end-of-game work as the module's (piece counts, the blocked
// scan over the edges, the linear search of the position history). No
// strings, no virtual call, and no allocation but the history's. Pieces are
// counted as the module counts them, so that a library call that the target
// needs for std::popcount weighs on neither.
#pragma once

#include "Board.h"
#include "Game.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bare {

using morris::Bitboard;

// A move as three sets of at most one place each.
struct Move {
    Bitboard source = 0;
    Bitboard target = 0;
    Bitboard removal = 0;
};

// The place an upper-case letter names, or none.
inline Bitboard decode_place(char c) { return c >= 'A' && c <= 'X' ? morris::place(c) : 0; }

inline Move decode(const std::string& move) {
    return {decode_place(move[0]), decode_place(move[1]), decode_place(move[2])};
}

struct Position {
    Bitboard board[2];
    bool operator==(const Position&) const = default;
};

class Game {
public:
    // Applies a move known to be legal and returns its MoveStatus.
    std::int32_t play(const Move& m) {
        const std::uint32_t mover = player_;
        const std::uint32_t opponent = mover ^ 1;
        if (unplaced_[mover] > 0) --unplaced_[mover];
        board_[mover] = (board_[mover] & ~m.source) | m.target;
        if (m.removal) {
            board_[opponent] &= ~m.removal;
            history_.clear();
        }
        const std::int32_t status = end_of_game(mover);
        player_ = opponent;
        return status;
    }

private:
    std::int32_t end_of_game(std::uint32_t mover) {
        const std::uint32_t opponent = mover ^ 1;
        if (unplaced_[0] + morris::count_places(board_[0]) == 2 ||
            unplaced_[1] + morris::count_places(board_[1]) == 2)
            return Won;
        if (unplaced_[opponent] == 0 && morris::count_places(board_[opponent]) > 3) {
            bool can_move = false;
            for (Bitboard e : morris::edges) {
                const Bitboard theirs = e & board_[opponent];
                if (theirs != 0 && theirs != e && (e & board_[mover]) == 0) {
                    can_move = true;
                    break;
                }
            }
            if (!can_move) return Won;
        }
        if (unplaced_[0] + unplaced_[1] != 0) return Continue;
        const Position now{{board_[0], board_[1]}};
        for (const Position& seen : history_)
            if (seen == now) return Draw;
        history_.push_back(now);
        return Continue;
    }

    std::uint32_t player_ = 0;
    std::uint32_t unplaced_[2] = {9, 9};
    Bitboard board_[2] = {0, 0};
    std::vector<Position> history_;
};

} // namespace bare
