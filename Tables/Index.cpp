/*
 * Turns table indices into positions and back by ranking sets of places, and builds the orbit
 * tables this needs. The orbits for each set size are built on first request and then shared by
 * the TableIndex objects with that mover count. After construction, position() and canonical()
 * only read them.
 */
#include "Index.h"

#include "HugePages.h"
#include "Symmetry.h"

#include <array>
#include <bit>
#include <mutex>
#include <stdexcept>
#include <string>

namespace morris::tables {

namespace {

using detail::binomials;
using detail::rank_within;

// The set of rank `r` among `size` of the places of `free`: set_of_rank()
// on the list of those places, without a branch per place.
Bitboard set_within(std::uint64_t r, int size, Bitboard free) {
    std::array<std::uint8_t, place_count> at{};
    int count = 0;
    for (Bitboard f = free; f; f &= f - 1)
        at[count++] = static_cast<std::uint8_t>(std::countr_zero(f));
    Bitboard result = 0;
    // Takes the highest place first: the largest n with C(n, k) <= r. Rank 5 of size 2 takes n = 3
    // (C = 3), leaving 2, then n = 2, giving the listed places 2 and 3. Since C(n, k) is 0 for n <
    // k, the search stops by itself.
    for (int k = size, n = count - 1; k > 0; --k, --n) {
        while (binomials[n][k] > r) --n;
        r -= binomials[n][k];
        result |= Bitboard{1} << at[n];
    }
    return result;
}

} // namespace

std::uint64_t binomial(int n, int k) { return k < 0 || n < 0 || k > n ? 0 : binomials[n][k]; }

std::uint64_t rank_of(Bitboard set) { return rank_within(set, all_places); }

Bitboard set_of_rank(std::uint64_t rank, int size) {
    Bitboard result = 0;
    for (int k = size, n = place_count - 1; k > 0; --k) {
        while (binomials[n][k] > rank) --n;
        rank -= binomials[n][k];
        result |= Bitboard{1} << n;
        --n;
    }
    return result;
}

std::shared_ptr<const TableIndex::Orbits> TableIndex::orbits_of(int size) {
    static std::mutex mutex;
    static std::array<std::shared_ptr<const Orbits>, place_count + 1> cache;
    const std::lock_guard lock(mutex);
    // The lock is held through the build, so a second caller waits instead of building the same
    // orbits again.
    if (!cache[size]) {
        auto o = std::make_shared<Orbits>();
        const Symmetries& sym = symmetries();
        const std::uint64_t count = binomials[place_count][size];
        // Looked up at random by every probe (10 MB for nine pieces).
        reserve_huge(o->of_rank, count);
        o->of_rank.assign(count, OfSet{UINT32_MAX, 0, 0});
        // Least images come first in rank order among their own images.
        for (std::uint64_t r = 0; r < count; ++r) {
            const Bitboard set = set_of_rank(r, size);
            Bitboard least = set;
            OfSet of{0, 1, 0};
            for (int s = 1; s < symmetry_count; ++s) {
                const Bitboard b = sym.apply(s, set);
                if (b < least) {
                    least = b;
                    // A smaller image drops the symmetries gathered so far; ties below add theirs,
                    // and `first` stays the lowest.
                    of.which = static_cast<std::uint16_t>(1u << s);
                    of.first = static_cast<std::uint8_t>(s);
                } else if (b == least) {
                    of.which = static_cast<std::uint16_t>(of.which | 1u << s);
                }
            }
            if (least == set) {
                of.orbit = static_cast<std::uint32_t>(o->sets.size());
                o->sets.push_back(set);
                o->kept.push_back(of.which);
            } else {
                // The least image has a lower rank than r, so its entry is already filled; this
                // relies on going through ranks upwards.
                of.orbit = o->of_rank[rank_of(least)].orbit;
            }
            o->of_rank[r] = of;
        }
        cache[size] = std::move(o);
    }
    return cache[size];
}

TableIndex::TableIndex(int mover, int other)
    : mover_(mover), other_(other), other_sets_(binomial(place_count - mover, other)),
      symmetries_(&symmetries()) {
    // Must come before orbits_of(), which uses `mover` as an array index.
    if (mover < 0 || other < 0 || mover + other > place_count)
        throw std::invalid_argument("no table of " + std::to_string(mover) + " against " +
                                    std::to_string(other) + " pieces");
    orbits_ = orbits_of(mover);
}

// `i` must be below size(). For 3 against 3, other_sets_ is C(21, 3) = 1330, so index 3000 is
// orbit 2, rank 340.
void TableIndex::position(std::uint64_t i, Bitboard& mine, Bitboard& theirs) const {
    mine = orbits_->sets[i / other_sets_];
    theirs = set_within(i % other_sets_, other_, all_places & ~mine);
}

bool TableIndex::canonical(std::uint64_t i) const {
    Bitboard mine, theirs;
    position(i, mine, theirs);
    // Where a symmetry keeping `mine` gives a smaller opponent set, index() returns that set's
    // lower index instead.
    return index(mine, theirs) == i;
}

} // namespace morris::tables
