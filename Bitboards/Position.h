// The engine's view of a Morris position: both boards, the unplaced counts and
// the player to move, with a Zobrist key, and the playing of one move with the
// outcome the module gives it. The rules follow Morris.cpp move for move.
#pragma once

#include "Board.h"

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace morris::engine {

inline constexpr int no_place = place_count; // "no place" in a Move field

// One move: source (no_place while placing), target, removal (no_place for
// none). Packed into 16 bits for the transposition table; 0 is no move, since
// a move from A to A does not exist.
struct Move {
    // No initialisers: move lists are filled, not cleared, in the search.
    std::uint8_t from, to, remove;

    static constexpr Move none() { return {0, 0, 0}; }
    constexpr bool is_none() const { return from == 0 && to == 0; }
    constexpr bool is_capture() const { return remove != no_place; }
    constexpr bool operator==(const Move&) const = default;

    constexpr std::uint16_t packed() const {
        return static_cast<std::uint16_t>(from | to << 5 | remove << 10);
    }
    static constexpr Move unpack(std::uint16_t v) {
        return {static_cast<std::uint8_t>(v & 31), static_cast<std::uint8_t>(v >> 5 & 31),
                static_cast<std::uint8_t>(v >> 10 & 31)};
    }
};

// The module's canonical text of a move: source letter or '.', target letter,
// removal letter or '.'.
inline std::string move_text(Move m) {
    auto letter = [](int p) { return p == no_place ? '.' : static_cast<char>('A' + p); };
    return {letter(m.from), letter(m.to), letter(m.remove)};
}

constexpr Bitboard bit(int p) { return Bitboard{1} << p; }

// Random keys for Zobrist hashing, fixed at build time (splitmix64).
struct ZobristKeys {
    std::uint64_t piece[2][place_count];
    std::uint64_t unplaced[2][10];
    std::uint64_t side;
};

inline constexpr ZobristKeys zobrist = [] {
    ZobristKeys keys{};
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state] {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    for (auto& player : keys.piece)
        for (auto& k : player) k = next();
    for (auto& player : keys.unplaced)
        for (auto& k : player) k = next();
    keys.side = next();
    return keys;
}();

// What an accepted move leads to, as the module's end-of-game test decides.
enum class Outcome { Continue, Won, Draw, Broken };

struct Position {
    Bitboard board[2] = {0, 0};
    int unplaced[2] = {9, 9};
    int side = 0;
    std::uint64_t key = 0;

    // Pieces still in the game: on the board and yet to place.
    int pieces(int p) const { return unplaced[p] + std::popcount(board[p]); }
    Bitboard occupied() const { return board[0] | board[1]; }
    Bitboard empty() const { return all_places & ~occupied(); }
    bool all_placed() const { return unplaced[0] + unplaced[1] == 0; }
    bool placing(int p) const { return unplaced[p] > 0; }
    bool flying(int p) const { return unplaced[p] == 0 && std::popcount(board[p]) <= 3; }

    std::uint64_t compute_key() const {
        std::uint64_t k = side ? zobrist.side : 0;
        for (int p = 0; p < 2; ++p) {
            for (Bitboard b = board[p]; b; b &= b - 1) k ^= zobrist.piece[p][std::countr_zero(b)];
            k ^= zobrist.unplaced[p][unplaced[p]];
        }
        return k;
    }
};

// Returns the places of `pieces` that have a free neighbour.
inline Bitboard movable(Bitboard pieces, Bitboard free) {
    Bitboard result = 0;
    for (Bitboard b = pieces; b; b &= b - 1) {
        const int p = std::countr_zero(b);
        if (neighbour_table[p] & free) result |= bit(p);
    }
    return result;
}

// The union of the complete mills of `pieces`.
inline Bitboard protected_places(Bitboard pieces) {
    Bitboard result = 0;
    for (Bitboard m : mills)
        if ((pieces & m) == m) result |= m;
    return result;
}

// Whether the piece arriving on `to` completes a mill of `mine` (which
// includes it).
inline bool closes_mill(Bitboard mine, int to) {
    const auto& through = mills_through[to];
    return (mine & through[0]) == through[0] || (mine & through[1]) == through[1];
}

// Returns the position after `m`, a move of the player to move.
inline Position play(const Position& p, Move m) {
    Position n = p;
    const int s = p.side, o = s ^ 1;
    if (m.from == no_place) {
        n.key ^= zobrist.unplaced[s][n.unplaced[s]];
        --n.unplaced[s];
        n.key ^= zobrist.unplaced[s][n.unplaced[s]];
    } else {
        n.board[s] &= ~bit(m.from);
        n.key ^= zobrist.piece[s][m.from];
    }
    n.board[s] |= bit(m.to);
    n.key ^= zobrist.piece[s][m.to];
    if (m.remove != no_place) {
        n.board[o] &= ~bit(m.remove);
        n.key ^= zobrist.piece[o][m.remove];
    }
    n.side = o;
    n.key ^= zobrist.side;
    return n;
}

// The end-of-game test for the position `n` just reached by a move of
// `n.side ^ 1`, apart from the repetition draw, which needs the history:
// Continue here means "look at the history" once all pieces are placed.
inline Outcome outcome_before_history(const Position& n) {
    const int mover = n.side ^ 1, opponent = n.side;
    int loser = -1;
    if (n.pieces(0) == 2)
        loser = 0;
    else if (n.pieces(1) == 2)
        loser = 1;
    if (loser >= 0) return (loser ^ 1) == mover ? Outcome::Won : Outcome::Broken;
    if (n.unplaced[opponent] == 0 && std::popcount(n.board[opponent]) > 3 &&
        movable(n.board[opponent], n.empty()) == 0)
        return Outcome::Won;
    return Outcome::Continue;
}

// The positions reached since the last capture once all pieces are placed,
// as the module keeps them for the repetition draw. Kept as a stack so that a
// search can take moves back: a capture hides the older entries instead of
// dropping them.
class History {
public:
    struct Mark {
        std::size_t start, size;
    };

    History() { seen_.reserve(1024); }

    Mark mark() const { return {start_, seen_.size()}; }
    void undo(Mark m) {
        seen_.resize(m.size);
        start_ = m.start;
    }

    // The whole end-of-game test after `m` led to `n`; records `n` as the
    // module does when the game goes on.
    Outcome after(const Position& n, Move m) {
        if (m.is_capture()) start_ = seen_.size();
        const Outcome o = outcome_before_history(n);
        if (o != Outcome::Continue || !n.all_placed()) return o;
        for (std::size_t i = start_; i < seen_.size(); ++i)
            if (seen_[i][0] == n.board[0] && seen_[i][1] == n.board[1]) return Outcome::Draw;
        seen_.push_back({n.board[0], n.board[1]});
        return Outcome::Continue;
    }

private:
    std::vector<std::array<Bitboard, 2>> seen_;
    std::size_t start_ = 0;
};

} // namespace morris::engine
