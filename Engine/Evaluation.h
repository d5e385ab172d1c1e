// The static judgement of a position, for the player to move, in hundredths of
// a piece. The weights of Weights{} were set by self-play matches; the engine
// searches with those of FittedWeights.h (see the README).
#pragma once

#include "Position.h"

#include <algorithm>
#include <array>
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
    // What sees a blockade coming; 0 in the self-play weights, which then
    // skip working these out.
    int shut_in = 0;     // a piece with one free neighbour that the opponent can fill next
    int reopen = 0;      // a complete mill with a piece that can step out (and back)
    int double_mill = 0; // a piece of a complete mill that steps into another
    int steps_after = 0; // while placing: the steps left once the opponent's
                         // remaining pieces fill the places next to most of ours

    constexpr bool blockade_features() const {
        return shut_in != 0 || reopen != 0 || double_mill != 0 || steps_after != 0;
    }
};

inline constexpr Weights self_play_weights{};

// The pieces that both sides place in a game from the start.
inline constexpr int pieces_to_place = 18;

// The weights of each phase: while pieces are placed, once all are (neither
// side flying), and once a side flies. One set of weights serves all three.
// With `taper`, the placing weights change with the pieces left to place:
// `placing` with all 18 left, `placing_end` with none, and in between each
// weight by the straight line, so that the evaluation stays linear in them.
struct PhaseWeights {
    Weights placing, moving, flying;
    Weights placing_end;
    bool taper = false;

    constexpr PhaseWeights(
        const Weights& w = self_play_weights) // NOLINT(google-explicit-constructor)
        : placing(w), moving(w), flying(w), placing_end(w) {}
    constexpr PhaseWeights(const Weights& placing_, const Weights& moving_, const Weights& flying_)
        : placing(placing_), moving(moving_), flying(flying_), placing_end(placing_) {}

    // Placing weights tapered from `start` (all pieces to place) to `end`.
    static constexpr PhaseWeights tapered(const Weights& start, const Weights& end,
                                          const Weights& moving_, const Weights& flying_) {
        PhaseWeights w(start, moving_, flying_);
        w.placing_end = end;
        w.taper = true;
        return w;
    }

    const Weights& of(const Position& p) const {
        if (!p.all_placed()) return placing;
        return p.flying(0) || p.flying(1) ? flying : moving;
    }
};

namespace detail {

struct Features {
    int pieces = 0, closed = 0, open = 0, ready = 0, steps = 0, stuck = 0;
    bool flying = false;
    int shut = 0, reopen = 0, doubles = 0, after = 0;
};

// The places next to each mill, from the board's own tables.
inline constexpr std::array<Bitboard, mills.size()> mill_neighbours = [] {
    std::array<Bitboard, mills.size()> table{};
    auto next = table.begin();
    for (const Bitboard mill : mills) {
        for (int q = 0; q < place_count; ++q)
            if (mill >> q & 1) *next |= neighbour_table[static_cast<std::size_t>(q)];
        ++next;
    }
    return table;
}();

// The places that the opponent of `player` can fill with its next move.
inline Bitboard reach_of(const Position& p, int player) {
    const int other = player ^ 1;
    const Bitboard free = p.empty();
    if (p.placing(other) || p.flying(other)) return free;
    Bitboard reach = 0;
    for (Bitboard b = p.board[other]; b; b &= b - 1) reach |= neighbour_table[std::countr_zero(b)];
    return reach & free;
}

// While placing: the steps of `mine` left once each of the opponent's `left`
// pieces to place takes the free place next to most of them. How many of
// ours each place is next to is counted in bit-sliced binary (at most four).
inline int steps_after(Bitboard mine, Bitboard free, int steps, int left) {
    Bitboard one = 0, two = 0, four = 0;
    for (Bitboard b = mine; b; b &= b - 1) {
        const Bitboard n = neighbour_table[std::countr_zero(b)];
        const Bitboard carry = one & n;
        one ^= n;
        four |= two & carry;
        two ^= carry;
    }
    const Bitboard by_count[] = {four & free, two & one & free, two & ~one & free,
                                 one & ~two & ~four & free};
    for (int i = 0; i < 4 && left > 0; ++i) {
        const int taken = std::min(left, std::popcount(by_count[i]));
        steps -= taken * (4 - i);
        left -= taken;
    }
    return steps;
}

// Which of the features that see a blockade coming to work out: those
// whose weight is not 0.
struct Wanted {
    bool shut = true, reopen = true, doubles = true, after = true;
    static constexpr Wanted of(const Weights& w) {
        return {w.shut_in != 0, w.reopen != 0, w.double_mill != 0, w.steps_after != 0};
    }
    static constexpr Wanted of(const Weights& a, const Weights& b) {
        const Wanted x = of(a), y = of(b);
        return {x.shut || y.shut, x.reopen || y.reopen, x.doubles || y.doubles, x.after || y.after};
    }
};

// With `blockade`, the features that see a blockade coming too (a template
// argument, so that the self-play weights pay nothing for them), those of
// `want` alone.
template <bool blockade = false>
inline Features features(const Position& p, int player, const Wanted& want = {}) {
    Features f;
    const Bitboard mine = p.board[player];
    const Bitboard free = p.empty();
    f.pieces = p.pieces(player);
    f.flying = p.flying(player);
    const bool placing = p.placing(player);
    const bool mills_move = blockade && !placing && (want.reopen || want.doubles);
    Bitboard in_mills = 0;
    for (std::size_t i = 0; i < mills.size(); ++i) {
        const Bitboard m = mills[i];
        const int own = std::popcount(mine & m);
        if (own == 3) {
            ++f.closed;
            if (mills_move) {
                // A mill to reopen: a piece of it can step (or fly) out.
                f.reopen += (f.flying ? free : mill_neighbours[i] & free) != 0;
                in_mills |= m;
            }
        } else if (own == 2 && (m & free)) {
            ++f.open;
            const int third = std::countr_zero(m & free);
            const Bitboard helpers = mine & ~m;
            if (placing || (f.flying ? helpers != 0 : (neighbour_table[third] & helpers) != 0))
                ++f.ready;
        }
    }
    if (!f.flying) {
        const Bitboard reach = blockade && want.shut ? reach_of(p, player) : 0;
        for (Bitboard b = mine; b; b &= b - 1) {
            const Bitboard around = neighbour_table[std::countr_zero(b)] & free;
            const int steps = std::popcount(around);
            f.steps += steps;
            f.stuck += steps == 0;
            // A piece with one way out, which the opponent can close.
            if constexpr (blockade) f.shut += steps == 1 && (around & reach) != 0;
        }
        // A double mill: a piece of a mill steps into another.
        if (blockade && want.doubles)
            for (Bitboard b = in_mills; b; b &= b - 1) {
                const int from = std::countr_zero(b);
                for (Bitboard t = neighbour_table[from] & free; t; t &= t - 1) {
                    const int to = std::countr_zero(t);
                    if (closes_mill((mine & ~bit(from)) | bit(to), to)) {
                        ++f.doubles;
                        break;
                    }
                }
            }
    }
    if (blockade && want.after && !p.all_placed())
        f.after = steps_after(mine, free, f.steps, p.unplaced[player ^ 1]);
    return f;
}

inline int score(const Features& f, const Weights& w, bool placing) {
    const int mobility = w.mobility + (placing ? w.placing_mobility : 0);
    const int blocked = w.blocked + (placing ? w.placing_blocked : 0);
    return f.pieces * w.piece + f.closed * w.closed_mill + f.open * w.open_mill +
           f.ready * w.ready_mill + f.steps * mobility - f.stuck * blocked +
           (f.flying ? w.flying : 0) - f.shut * w.shut_in + f.reopen * w.reopen +
           f.doubles * w.double_mill + f.after * w.steps_after;
}

} // namespace detail

namespace detail {
template <bool blockade>
inline int evaluate(const Position& p, const Weights& w) {
    const Wanted want = Wanted::of(w);
    const auto mine = features<blockade>(p, p.side, want);
    const auto theirs = features<blockade>(p, p.side ^ 1, want);
    const bool placing = !p.all_placed();
    return score(mine, w, placing) - score(theirs, w, placing) + (mine.ready ? w.threat : 0);
}

// While placing: the features worked out once, judged by both ends of the
// taper, and the two values weighed by the pieces left to place.
template <bool blockade>
inline int tapered(const Position& p, const Weights& start, const Weights& end) {
    const Wanted want = Wanted::of(start, end);
    const auto mine = features<blockade>(p, p.side, want);
    const auto theirs = features<blockade>(p, p.side ^ 1, want);
    // The score is linear: the difference of the features, judged twice.
    Features d;
    d.pieces = mine.pieces - theirs.pieces, d.closed = mine.closed - theirs.closed;
    d.open = mine.open - theirs.open, d.ready = mine.ready - theirs.ready;
    d.steps = mine.steps - theirs.steps, d.stuck = mine.stuck - theirs.stuck;
    d.shut = mine.shut - theirs.shut, d.reopen = mine.reopen - theirs.reopen;
    d.doubles = mine.doubles - theirs.doubles, d.after = mine.after - theirs.after;
    const int flying = int{mine.flying} - int{theirs.flying};
    const auto value = [&](const Weights& w) {
        return score(d, w, true) + flying * w.flying + (mine.ready ? w.threat : 0);
    };
    const int at_start = value(start), at_end = value(end);
    const int left = p.unplaced[0] + p.unplaced[1];
    return (at_start * left + at_end * (pieces_to_place - left)) / pieces_to_place;
}
} // namespace detail

// Returns the value of `p` for the player to move.
inline int evaluate(const Position& p, const Weights& w = self_play_weights) {
    return w.blockade_features() ? detail::evaluate<true>(p, w) : detail::evaluate<false>(p, w);
}

// The same with the weights of the phase of `p`, tapered while placing if
// they are.
inline int evaluate(const Position& p, const PhaseWeights& w) {
    if (!w.taper || p.all_placed()) return evaluate(p, w.of(p));
    return w.placing.blockade_features() || w.placing_end.blockade_features()
               ? detail::tapered<true>(p, w.placing, w.placing_end)
               : detail::tapered<false>(p, w.placing, w.placing_end);
}

} // namespace morris::engine
