// The symmetries of the board: the permutations of the 24 places that map
// every edge onto an edge and every mill onto a mill. They are found from the
// tables of Board.h, not written down, and applied to sets of places through
// one lookup per byte.
#pragma once

#include "Board.h"

#include <array>
#include <cstdint>

namespace morris::tables {

inline constexpr int symmetry_count = 16;

using Permutation = std::array<std::uint8_t, place_count>;

class Symmetries {
public:
    // Searches the permutations that keep edges and mills; the identity is
    // number 0. Aborts if the board does not have exactly 16, since every
    // table index rests on that number.
    Symmetries();

    const Permutation& permutation(int s) const { return permutations_[s]; }

    // The image of the set `b` under symmetry `s`.
    Bitboard apply(int s, Bitboard b) const {
        const auto& t = bytes_[s];
        return t[0][b & 0xff] | t[1][b >> 8 & 0xff] | t[2][b >> 16 & 0xff];
    }

private:
    std::array<Permutation, symmetry_count> permutations_{};
    std::array<std::array<std::array<std::uint32_t, 256>, 3>, symmetry_count> bytes_{};
};

// The one instance, built on first use.
const Symmetries& symmetries();

} // namespace morris::tables
