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
#include "Symmetry.h"

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

namespace morris::tables {

// C(n, k) for n <= 24.
std::uint64_t binomial(int n, int k);

namespace detail {

// C(n, k) for n, k <= 24, by Pascal's rule.
inline constexpr auto binomials = [] {
    std::array<std::array<std::uint32_t, place_count + 1>, place_count + 1> c{};
    for (int n = 0; n <= place_count; ++n) {
        c[n][0] = 1;
        for (int k = 1; k <= n; ++k) c[n][k] = c[n - 1][k - 1] + (k <= n - 1 ? c[n - 1][k] : 0);
    }
    return c;
}();

// The rank of `set` (colex order) counted among the places of `free` only.
inline std::uint64_t rank_within(Bitboard set, Bitboard free) {
    std::uint64_t r = 0;
    int i = 1;
    for (Bitboard b = set; b; b &= b - 1, ++i)
        r += binomials[std::popcount(free & ((b & -b) - 1))][i];
    return r;
}

// The next set of as many places of `free` as `set` has, in colex order
// (which among the subsets of one size of `free` is the order as numbers):
// the lowest run of `set`'s places, skipping places outside `free`, carries
// into the next free place, and the rest of the run goes to the lowest free
// places. `set` must not be the last one.
inline Bitboard next_within(Bitboard set, Bitboard free) {
    const Bitboard carried = ((set | ~free) + (set & -set)) & free;
    int back = std::popcount(set) - std::popcount(carried);
    Bitboard low = 0;
    for (Bitboard f = free; back > 0; f &= f - 1, --back) low |= f & -f;
    return carried | low;
}

} // namespace detail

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

    // The work of index() that depends on the mover's set alone, for many
    // positions with the same set.
    struct MoverSet {
        Bitboard least;      // the least image
        std::uint32_t which; // the symmetries that give it (bit s for symmetry s)
        std::uint64_t base;  // the index of its first position
    };
    MoverSet mover_set(Bitboard mine) const {
        return mover_set(orbits_->of_rank[detail::rank_within(mine, all_places)], mine);
    }

    // What mover_set() looks up for a set (see OfSet below).
    struct OfSet {
        std::uint32_t orbit; // of the set's least image
        std::uint16_t which; // the symmetries that give it
        std::uint8_t first;  // the first of them
    };
    // mover_set() in two halves, for sets whose lookups are asked for from
    // memory together before the first is used: where the lookup of `mine`
    // lies (asked for), then mover_set() from it.
    const OfSet* ask(Bitboard mine) const {
        const OfSet* of = &orbits_->of_rank[detail::rank_within(mine, all_places)];
        __builtin_prefetch(of);
        return of;
    }
    MoverSet mover_set(const OfSet& of, Bitboard mine) const {
        return {symmetries_->apply(of.first, mine), of.which, of.orbit * other_sets_};
    }
    // The opponent's set whose rank is least among the images, under the
    // symmetries that give the mover's least image, is the least of them as
    // a number: colex order among sets of one size is that of numbers.
    std::uint64_t index(const MoverSet& m, Bitboard theirs) const {
        std::uint32_t w = m.which;
        Bitboard least = symmetries_->apply(std::countr_zero(w), theirs);
        for (w &= w - 1; w; w &= w - 1) {
            const Bitboard b = symmetries_->apply(std::countr_zero(w), theirs);
            if (b < least) least = b;
        }
        return m.base + detail::rank_within(least, all_places & ~m.least);
    }
    std::uint64_t index(Bitboard mine, Bitboard theirs) const {
        return index(mover_set(mine), theirs);
    }

    // The symmetries that keep the mover's least image of index i.
    std::uint32_t orbit_symmetries(std::uint64_t i) const { return orbits_->kept[i / other_sets_]; }

    // The orbits of the mover's sets, by number: their least images. Orbit
    // o's positions are the indices from o * other_sets() on.
    const std::vector<Bitboard>& mover_orbits() const { return orbits_->sets; }
    std::uint64_t other_sets() const { return other_sets_; }

    // The first set of `count` places of `free` in colex order: its lowest
    // places.
    static Bitboard lowest(Bitboard free, int count) {
        Bitboard b = 0;
        for (int k = 0; k < count; ++k, free &= free - 1) b |= free & -free;
        return b;
    }

    // A position of index `i`; index(position) == i when i is canonical.
    void position(std::uint64_t i, Bitboard& mine, Bitboard& theirs) const;
    bool canonical(std::uint64_t i) const;

    // Calls visit(i, mine, theirs, canonical) for every index i of [begin,
    // end), in order: the same as position() and canonical() for each, but
    // the opponent's sets are stepped through in order rather than each
    // found from its rank.
    template <typename Visit>
    void for_each_position(std::uint64_t begin, std::uint64_t end, Visit&& visit) const {
        if (begin >= end) return;
        Bitboard mine, theirs;
        position(begin, mine, theirs);
        std::uint64_t orbit = begin / other_sets_, rank = begin % other_sets_;
        // The symmetries other than the identity that keep `mine` (its own
        // least image): a canonical opponent's set is the least of its
        // images under them.
        std::uint32_t keeping = mover_set(mine).which & ~1u;
        for (std::uint64_t i = begin;;) {
            bool least = true;
            for (std::uint32_t w = keeping; w && least; w &= w - 1)
                least = symmetries_->apply(std::countr_zero(w), theirs) >= theirs;
            visit(i, mine, theirs, least);
            if (++i == end) return;
            if (++rank == other_sets_) {
                rank = 0;
                mine = orbits_->sets[++orbit];
                theirs = lowest(all_places & ~mine, other_);
                keeping = mover_set(mine).which & ~1u;
            } else {
                theirs = detail::next_within(theirs, all_places & ~mine);
            }
        }
    }

private:
    // The orbits of the sets of one size, and for every set of that size
    // (by rank) what mover_set() needs: looked up, not worked out, since the
    // generator asks for every position and every move.
    struct Orbits {
        std::vector<OfSet> of_rank;      // rank of a set -> its orbit
        std::vector<Bitboard> sets;      // orbit number -> least image
        std::vector<std::uint16_t> kept; // orbit number -> the symmetries keeping it
    };
    static std::shared_ptr<const Orbits> orbits_of(int size);

    int mover_, other_;
    std::uint64_t other_sets_;
    std::shared_ptr<const Orbits> orbits_;
    const Symmetries* symmetries_;
};

// The indices in one table of the positions with the mover's set of `m`
// and the opponent's set `theirs` with one piece stepped from one place to
// another, as for the moves of a position: the binomials of `theirs`'s
// places found once, then a few sums per piece that steps and two counts
// and two lookups a step, not a rank each. Where two symmetries give the
// mover's least image, index() is asked.
class SteppedIndex {
public:
    // sums_ is filled by start() before its first use; clearing it would
    // cost a position about what a few of its steps cost.
    // cppcheck-suppress uninitMemberVar
    SteppedIndex(const TableIndex& index, const TableIndex::MoverSet& m, Bitboard theirs)
        : index_(index), m_(m), theirs_(theirs), free_(all_places & ~m.least) {
        single_ = (m.which & (m.which - 1)) == 0;
        if (!single_) return;
        const Symmetries& sym = symmetries();
        permutation_ = &sym.permutation(std::countr_zero(m.which));
        image_ = sym.apply(std::countr_zero(m.which), theirs);
        // For the j-th place of the image, with `at` free places below it:
        // C(at, j + 1) where it keeps its number, C(at, j) one lower (a
        // piece below it left), C(at, j + 2) one higher; as sums of the
        // places before each.
        pieces_ = 0;
        kept_[0] = lower_[0] = higher_[0] = 0;
        for (Bitboard b = image_; b; b &= b - 1, ++pieces_) {
            const int at = std::popcount(free_ & ((b & -b) - 1));
            const auto j = static_cast<std::size_t>(pieces_);
            kept_[j + 1] = kept_[j] + detail::binomials[at][j + 1];
            lower_[j + 1] = lower_[j] + (j ? detail::binomials[at][j] : 0);
            higher_[j + 1] = higher_[j] + detail::binomials[at][j + 2];
        }
    }

    // The index of the position after the piece on `from` went to `to`.
    std::uint64_t index(int from, int to) {
        if (!single_)
            return index_.index(m_, (theirs_ & ~(Bitboard{1} << from)) | Bitboard{1} << to);
        if (from != from_) start(from);
        const Bitboard below = (Bitboard{1} << (*permutation_)[to]) - 1;
        const int under = std::popcount(rest_ & below);
        return m_.base + sums_[under] + detail::binomials[std::popcount(free_ & below)][under + 1];
    }

private:
    // The rest of the set without the piece on `from` (the j-th of the
    // image), and for each count of its places below the arriving piece
    // the rank of the rest with that many places keeping their order and
    // the others one further up.
    void start(int from) {
        from_ = from;
        const Bitboard gone = Bitboard{1} << (*permutation_)[from];
        rest_ = image_ & ~gone;
        const int j = std::popcount(image_ & (gone - 1));
        const int n = pieces_;
        // Below the count the places keep their numbers (one lower past the
        // one that left); from it on, each is one higher than in the rest.
        for (int k = 0; k <= j; ++k)
            sums_[k] = kept_[k] + (higher_[j] - higher_[k]) + (kept_[n] - kept_[j + 1]);
        for (int k = j + 1; k < n; ++k)
            sums_[k] = kept_[j] + (lower_[k + 1] - lower_[j + 1]) + (kept_[n] - kept_[k + 1]);
    }

    const TableIndex& index_;
    TableIndex::MoverSet m_;
    Bitboard theirs_, free_;
    bool single_;
    const Permutation* permutation_ = nullptr;
    Bitboard image_ = 0, rest_ = 0;
    int from_ = -1;
    int pieces_ = 0;
    std::uint64_t sums_[place_count + 1];
    // Sums over the image's first places (see the constructor).
    std::uint64_t kept_[place_count + 1], lower_[place_count + 1], higher_[place_count + 1];
};

} // namespace morris::tables
