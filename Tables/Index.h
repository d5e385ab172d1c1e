// The index of a table: positions of the moving phase with `mover` pieces for
// the player to move and `other` pieces for the opponent, up to the 16
// symmetries. The mover's set is replaced by the least (as a number) of its
// images, which names its orbit; the opponent's set, under the symmetries
// that give that least image, by its least rank among the places left free.
// Index = orbit number * C(24 - mover, other) + that rank. Some indices
// (those whose opponent set is not the least of its images) name no
// position of their own: `canonical` tells them apart. The placing phase
// uses the same index, down to an empty board.
#pragma once

#include "Board.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace morris::tables {

// C(n, k) for n <= 24.
std::uint64_t binomial(int n, int k);

// The rank of a set of places among the sets of its size (colex order), and
// back.
std::uint64_t rank_of(Bitboard set);
Bitboard set_of_rank(std::uint64_t rank, int size);

class TableIndex {
public:
    TableIndex(int mover, int other);

    int mover() const { return mover_; }
    int other() const { return other_; }
    std::uint64_t size() const { return orbits_->sets.size() * other_sets_; }

    // The index of the position with `mine` (the player to move) and
    // `theirs`, of the table's sizes and disjoint.
    std::uint64_t index(Bitboard mine, Bitboard theirs) const;

    // The work of index() that depends on the mover's set alone, for many
    // positions with the same set.
    struct MoverSet {
        Bitboard least;      // the least image
        std::uint32_t which; // the symmetries that give it (bit s for symmetry s)
        std::uint64_t base;  // the index of its first position
    };
    MoverSet mover_set(Bitboard mine) const;
    std::uint64_t index(const MoverSet& m, Bitboard theirs) const;

    // A position of index `i`; index(position) == i when i is canonical.
    void position(std::uint64_t i, Bitboard& mine, Bitboard& theirs) const;
    bool canonical(std::uint64_t i) const;

private:
    // The orbits of the sets of one size, and for every set of that size
    // (by rank) what mover_set() needs: looked up, not worked out, since the
    // generator asks for every position and every move.
    struct OfSet {
        std::uint32_t orbit; // of the set's least image
        std::uint16_t which; // the symmetries that give it
        std::uint8_t first;  // the first of them
    };
    struct Orbits {
        std::vector<OfSet> of_rank; // rank of a set -> its orbit
        std::vector<Bitboard> sets; // orbit number -> least image
    };
    static std::shared_ptr<const Orbits> orbits_of(int size);

    int mover_, other_;
    std::uint64_t other_sets_;
    std::shared_ptr<const Orbits> orbits_;
};

} // namespace morris::tables
