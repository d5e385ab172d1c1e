#include "Index.h"

#include "Symmetry.h"

#include <array>
#include <bit>
#include <mutex>
#include <stdexcept>
#include <string>

namespace morris::tables {

namespace {

const auto binomials = [] {
    std::array<std::array<std::uint64_t, place_count + 1>, place_count + 1> c{};
    for (int n = 0; n <= place_count; ++n) {
        c[n][0] = 1;
        for (int k = 1; k <= n; ++k) c[n][k] = c[n - 1][k - 1] + (k <= n - 1 ? c[n - 1][k] : 0);
    }
    return c;
}();

// The rank of `set` counted among the places of `free` only.
std::uint64_t rank_within(Bitboard set, Bitboard free) {
    std::uint64_t r = 0;
    int i = 1;
    for (Bitboard b = set; b; b &= b - 1, ++i) {
        const int at = std::popcount(free & ((b & -b) - 1));
        r += binomials[at][i];
    }
    return r;
}

// The set of rank `r` among `size` of the places of `free`.
Bitboard set_within(std::uint64_t r, int size, Bitboard free) {
    const Bitboard compact = set_of_rank(r, size);
    Bitboard result = 0;
    int at = 0;
    for (Bitboard f = free; f; f &= f - 1, ++at)
        if (compact >> at & 1) result |= f & -f;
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
    if (!cache[size]) {
        auto o = std::make_shared<Orbits>();
        const Symmetries& sym = symmetries();
        const std::uint64_t count = binomials[place_count][size];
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
                    of.which = static_cast<std::uint16_t>(1u << s);
                    of.first = static_cast<std::uint8_t>(s);
                } else if (b == least) {
                    of.which = static_cast<std::uint16_t>(of.which | 1u << s);
                }
            }
            if (least == set) {
                of.orbit = static_cast<std::uint32_t>(o->sets.size());
                o->sets.push_back(set);
            } else {
                of.orbit = o->of_rank[rank_of(least)].orbit;
            }
            o->of_rank[r] = of;
        }
        cache[size] = std::move(o);
    }
    return cache[size];
}

TableIndex::TableIndex(int mover, int other)
    : mover_(mover), other_(other), other_sets_(binomial(place_count - mover, other)) {
    if (mover < 0 || other < 0 || mover + other > place_count)
        throw std::invalid_argument("no table of " + std::to_string(mover) + " against " +
                                    std::to_string(other) + " pieces");
    orbits_ = orbits_of(mover);
}

TableIndex::MoverSet TableIndex::mover_set(Bitboard mine) const {
    const OfSet& of = orbits_->of_rank[rank_of(mine)];
    return {symmetries().apply(of.first, mine), of.which, of.orbit * other_sets_};
}

std::uint64_t TableIndex::index(const MoverSet& m, Bitboard theirs) const {
    const Symmetries& sym = symmetries();
    const Bitboard free = all_places & ~m.least;
    std::uint64_t best = UINT64_MAX;
    for (std::uint32_t w = m.which; w; w &= w - 1) {
        const std::uint64_t r = rank_within(sym.apply(std::countr_zero(w), theirs), free);
        if (r < best) best = r;
    }
    return m.base + best;
}

std::uint64_t TableIndex::index(Bitboard mine, Bitboard theirs) const {
    return index(mover_set(mine), theirs);
}

void TableIndex::position(std::uint64_t i, Bitboard& mine, Bitboard& theirs) const {
    mine = orbits_->sets[i / other_sets_];
    theirs = set_within(i % other_sets_, other_, all_places & ~mine);
}

bool TableIndex::canonical(std::uint64_t i) const {
    Bitboard mine, theirs;
    position(i, mine, theirs);
    return index(mine, theirs) == i;
}

} // namespace morris::tables
