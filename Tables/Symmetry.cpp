/*
 * Finds every relabelling of the places that keeps edges and mills by backtracking over the tables
 * of Board.h, then turns each into byte lookup tables for apply(). The constructor runs the search
 * once, and symmetries() hands out the single result, so callers share the same numbering of
 * symmetries.
 */
#include "Symmetry.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace morris::tables {

namespace {

bool contains(const auto& list, Bitboard b) {
    for (Bitboard x : list)
        if (x == b) return true;
    return false;
}

Bitboard image(const Permutation& p, Bitboard b, int assigned) {
    Bitboard result = 0;
    for (int i = 0; i < assigned; ++i)
        if (b >> i & 1) result |= Bitboard{1} << p[i];
    return result;
}

// Whether every edge and mill among the first `assigned` places, all of
// whose places are assigned, goes onto an edge or a mill.
bool consistent(const Permutation& p, int assigned) {
    const Bitboard done = (Bitboard{1} << assigned) - 1;
    for (Bitboard e : edges)
        if ((e & done) == e && !contains(edges, image(p, e, assigned))) return false;
    for (Bitboard m : mills)
        if ((m & done) == m && !contains(mills, image(p, m, assigned))) return false;
    return true;
}

// Gives place `assigned` each free target in turn and goes deeper only while the partial map is
// consistent, which cuts most branches early. Targets are tried in rising order, so the maps come
// out in lexicographic order and the identity, the smallest, is number 0; another order would
// renumber the symmetries.
void extend(Permutation& p, Bitboard used, int assigned, std::vector<Permutation>& found) {
    if (assigned == place_count) {
        found.push_back(p);
        return;
    }
    for (int target = 0; target < place_count; ++target) {
        if (used >> target & 1) continue;
        p[assigned] = static_cast<std::uint8_t>(target);
        if (consistent(p, assigned + 1))
            extend(p, used | Bitboard{1} << target, assigned + 1, found);
    }
}

} // namespace

Symmetries::Symmetries() {
    std::vector<Permutation> found;
    Permutation p{};
    extend(p, 0, 0, found);
    if (found.size() != symmetry_count) {
        std::fprintf(stderr, "morris tables: the board has %zu symmetries, not 16\n", found.size());
        std::abort();
    }
    for (int s = 0; s < symmetry_count; ++s) {
        permutations_[s] = found[s];
        for (int byte = 0; byte < 3; ++byte)
            for (int v = 0; v < 256; ++v) {
                // The image of a set is the union of the images of its places, so three lookups
                // joined by OR give the whole. For byte 1 and v = 5, places 8 and 10 are mapped.
                std::uint32_t out = 0;
                for (int i = 0; i < 8; ++i)
                    if (v >> i & 1) out |= std::uint32_t{1} << found[s][byte * 8 + i];
                bytes_[s][byte][v] = out;
            }
    }
}

const Symmetries& symmetries() {
    static const Symmetries instance;
    return instance;
}

} // namespace morris::tables
