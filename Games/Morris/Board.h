// The Nine Men's Morris board: 24 places on three concentric squares, the
// lines between neighbouring places and the straight lines of three (mills).
// Constant data and small constexpr functions on sets of places; included by
// the libraries of this directory and never exported from them.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace morris {

// A set of places: bit i stands for the place lettered 'A' + i.
using Bitboard = std::uint64_t;

inline constexpr int place_count = 24;
inline constexpr Bitboard all_places = (Bitboard{1} << place_count) - 1;

// The number of places in a set, counted in the word itself: on baseline
// x86-64, the module's target, std::popcount is a library call.
constexpr int count_places(Bitboard b) {
    b -= (b >> 1) & 0x5555555555555555;
    b = (b & 0x3333333333333333) + ((b >> 2) & 0x3333333333333333);
    b = (b + (b >> 4)) & 0x0F0F0F0F0F0F0F0F;
    return static_cast<int>((b * 0x0101010101010101) >> 56);
}

// Place letters row by row, as drawn:
//
//   A----------B----------C
//   |   D------E------F   |
//   |   |   G--H--I   |   |
//   J---K---L     M---N---O
//   |   |   P--Q--R   |   |
//   |   S------T------U   |
//   V----------W----------X

constexpr Bitboard place(char letter) { return Bitboard{1} << (letter - 'A'); }
constexpr Bitboard places(char a, char b) { return place(a) | place(b); }
constexpr Bitboard places(char a, char b, char c) { return place(a) | place(b) | place(c); }

// Segments between neighbouring places: outer square clockwise from A, middle
// square from D, inner square from G, then the four joining lines.
// clang-format off
inline constexpr std::array<Bitboard, 32> edges = {
    places('A', 'B'), places('B', 'C'), places('C', 'O'), places('O', 'X'),
    places('W', 'X'), places('V', 'W'), places('J', 'V'), places('A', 'J'),
    places('D', 'E'), places('E', 'F'), places('F', 'N'), places('N', 'U'),
    places('T', 'U'), places('S', 'T'), places('K', 'S'), places('D', 'K'),
    places('G', 'H'), places('H', 'I'), places('I', 'M'), places('M', 'R'),
    places('Q', 'R'), places('P', 'Q'), places('L', 'P'), places('G', 'L'),
    places('B', 'E'), places('E', 'H'), places('J', 'K'), places('K', 'L'),
    places('M', 'N'), places('N', 'O'), places('Q', 'T'), places('T', 'W'),
};
// clang-format on

// Straight lines of three: top, right, bottom and left side of the outer,
// middle and inner square, then the joining lines top, left, right, bottom.
// clang-format off
inline constexpr std::array<Bitboard, 16> mills = {
    places('A', 'B', 'C'), places('C', 'O', 'X'), places('V', 'W', 'X'), places('A', 'J', 'V'),
    places('D', 'E', 'F'), places('F', 'N', 'U'), places('S', 'T', 'U'), places('D', 'K', 'S'),
    places('G', 'H', 'I'), places('I', 'M', 'R'), places('P', 'Q', 'R'), places('G', 'L', 'P'),
    places('B', 'E', 'H'), places('J', 'K', 'L'), places('M', 'N', 'O'), places('Q', 'T', 'W'),
};
// clang-format on

// The places that share an edge with `p` (a single place).
constexpr Bitboard neighbours(Bitboard p) {
    Bitboard result = 0;
    for (Bitboard e : edges)
        if (e & p) result |= e & ~p;
    return result;
}

// The neighbours of each place, indexed by place.
inline constexpr std::array<Bitboard, place_count> neighbour_table = [] {
    std::array<Bitboard, place_count> table{};
    for (int i = 0; i < place_count; ++i) table[i] = neighbours(Bitboard{1} << i);
    return table;
}();

// The two mills through each place, indexed by place.
inline constexpr std::array<std::array<Bitboard, 2>, place_count> mills_through = [] {
    std::array<std::array<Bitboard, 2>, place_count> table{};
    std::array<int, place_count> found{};
    for (Bitboard m : mills)
        for (int i = 0; i < place_count; ++i)
            if (m >> i & 1) table[i][found[i]++] = m;
    return table;
}();

namespace detail {
constexpr bool tables_are_sound() {
    for (std::size_t i = 0; i < edges.size(); ++i) {
        if (std::popcount(edges[i]) != 2 || (edges[i] & ~all_places)) return false;
        for (std::size_t j = 0; j < i; ++j)
            if (edges[i] == edges[j]) return false;
    }
    for (std::size_t i = 0; i < mills.size(); ++i) {
        if (std::popcount(mills[i]) != 3 || (mills[i] & ~all_places)) return false;
        for (std::size_t j = 0; j < i; ++j)
            if (mills[i] == mills[j]) return false;
        // A mill is made of two segments.
        int segments = 0;
        for (Bitboard e : edges) segments += (e & mills[i]) == e;
        if (segments != 2) return false;
    }
    for (int i = 0; i < place_count; ++i) {
        int on = 0;
        for (Bitboard m : mills) on += (m >> i & 1) != 0;
        if (on != 2) return false;
        int degree = std::popcount(neighbours(Bitboard{1} << i));
        if (degree < 2 || degree > 4) return false;
    }
    return true;
}
} // namespace detail

static_assert(detail::tables_are_sound(), "edges and mills must describe the board");

} // namespace morris
