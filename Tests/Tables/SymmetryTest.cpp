// The board's symmetries, as found from its lines, and the table index built
// on them.

#include "Symmetry.h"
#include "Index.h"
#include "Successors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <utility>

namespace {

using namespace morris;
using namespace morris::tables;

TEST(Symmetry, EachKeepsEdgesAndMillsAndTheyFormAGroup) {
    const Symmetries& sym = symmetries();
    std::set<Permutation> all;
    for (int s = 0; s < symmetry_count; ++s) {
        const Permutation& p = sym.permutation(s);
        all.insert(p);
        // The images are compared as sets because a symmetry may list the lines in another order.
        // Two lines falling on one image would shrink the set and fail too.
        std::set<Bitboard> edge_images, mill_images;
        for (Bitboard e : edges) edge_images.insert(sym.apply(s, e));
        for (Bitboard m : mills) mill_images.insert(sym.apply(s, m));
        EXPECT_EQ(edge_images, std::set<Bitboard>(edges.begin(), edges.end())) << "symmetry " << s;
        EXPECT_EQ(mill_images, std::set<Bitboard>(mills.begin(), mills.end())) << "symmetry " << s;
        for (int i = 0; i < place_count; ++i)
            EXPECT_EQ(sym.apply(s, Bitboard{1} << i), Bitboard{1} << p[i]);
    }
    // The set drops duplicates, so a size of 16 also shows that no two symmetries are the same
    // permutation.
    EXPECT_EQ(all.size(), 16u);
    for (int i = 0; i < place_count; ++i)
        EXPECT_EQ(sym.permutation(0)[i], i) << "the first is the identity";
    // Composing two symmetries gives a third.
    for (const Permutation& p : all)
        for (const Permutation& q : all) {
            // r applies q first and then p. Closure is enough to prove a group here: in a finite
            // set of permutations closed under composition, the inverses follow.
            Permutation r{};
            for (int i = 0; i < place_count; ++i) r[i] = p[q[i]];
            EXPECT_TRUE(all.count(r));
        }
}

TEST(Symmetry, SwapsTheInnerAndOuterSquares) {
    // The symmetry group is more than the eight of the square: some
    // symmetry takes A (outer corner) to G (inner corner).
    const Symmetries& sym = symmetries();
    bool found = false;
    for (int s = 0; s < symmetry_count; ++s) found |= sym.apply(s, place('A')) == place('G');
    EXPECT_TRUE(found);
}

struct Sizes {
    int mover, other;
};

// Each TEST_P body below runs once for each pair of sizes listed at the end of the file.
class EveryIndex : public testing::TestWithParam<Sizes> {};

// Counts the slots that index to themselves and compares that with a number of orbits worked out
// from the symmetries alone, so an orbit with no canonical slot, or with two, shows up as a
// difference.
TEST_P(EveryIndex, InverseAgreesAndCanonicalIndicesCoverEveryOrbit) {
    const TableIndex index(GetParam().mover, GetParam().other);
    std::uint64_t canonical = 0;
    for (std::uint64_t i = 0; i < index.size(); ++i) {
        Bitboard mine, theirs;
        index.position(i, mine, theirs);
        ASSERT_EQ(std::popcount(mine), index.mover());
        ASSERT_EQ(std::popcount(theirs), index.other());
        ASSERT_EQ(mine & theirs, 0u);
        ASSERT_EQ((mine | theirs) & ~all_places, 0u);
        const std::uint64_t back = index.index(mine, theirs);
        ASSERT_LE(back, i) << "a slot's position indexes to itself or to a smaller canonical slot";
        if (back == i) ++canonical;
        ASSERT_TRUE(index.canonical(back));
    }
    // Burnside: the number of orbits is the mean number of fixed positions.
    std::uint64_t fixed = 0;
    const Symmetries& sym = symmetries();
    const int a = index.mover(), b = index.other();
    // Sums over each set of the mover's pieces, not one per orbit, as the mean needs all
    // positions: for three pieces that is 2024 sets, each tried with 16 symmetries.
    for (std::uint64_t r = 0; r < binomial(place_count, a); ++r) {
        const Bitboard mine = set_of_rank(r, a);
        for (int s = 0; s < symmetry_count; ++s) {
            // A position is fixed only if both sides' sets are, so a symmetry that moves `mine`
            // adds nothing.
            if (sym.apply(s, mine) != mine) continue;
            // Positions of the opponent fixed by s: unions of s's cycles off `mine`.
            std::vector<int> cycles;
            Bitboard seen = mine;
            for (int p = 0; p < place_count; ++p) {
                if (seen >> p & 1) continue;
                int length = 0;
                // As s maps `mine` onto itself, a cycle that starts off `mine` never enters it,
                // and the walk stops on coming back to p.
                for (int q = p; !(seen >> q & 1); q = sym.permutation(s)[q]) {
                    seen |= Bitboard{1} << q;
                    ++length;
                }
                cycles.push_back(length);
            }
            // ways[k] counts the unions of the cycles seen so far that cover exactly k places; the
            // empty union gives the 1 at k = 0.
            std::vector<std::uint64_t> ways(b + 1, 0);
            ways[0] = 1;
            // k runs downwards so that a cycle is used at most once. With cycles of 1 and 2 and b
            // = 3, ways goes from 1,0,0,0 to 1,1,0,0 and then 1,1,1,1: one union covers three
            // places.
            for (int c : cycles)
                for (int k = b; k >= c; --k) ways[k] += ways[k - c];
            fixed += ways[b];
        }
    }
    EXPECT_EQ(canonical, fixed / symmetry_count);
}

TEST_P(EveryIndex, SteppingThroughAgreesWithUnranking) {
    const TableIndex index(GetParam().mover, GetParam().other);
    // From the start and from inside an orbit's block, to its end and beyond.
    const std::uint64_t size = index.size(), block = index.other_sets();
    // The second range begins mid-block and crosses into the next one; a block of 1330 slots would
    // give 665 up to 1773.
    for (const auto& [begin, end] :
         {std::pair{std::uint64_t{0}, size}, std::pair{block / 2, block + block / 3}}) {
        std::uint64_t expected = begin;
        index.for_each_position(
            begin, end, [&](std::uint64_t i, Bitboard mine, Bitboard theirs, bool canonical) {
                // Counting along catches a skipped or repeated slot, and the check after the walk
                // catches one that stops early. A failed ASSERT here leaves only the lambda, so
                // the walk itself goes on.
                ASSERT_EQ(i, expected++);
                Bitboard m, t;
                index.position(i, m, t);
                ASSERT_EQ(mine, m) << i;
                ASSERT_EQ(theirs, t) << i;
                ASSERT_EQ(canonical, index.canonical(i)) << i;
            });
        EXPECT_EQ(expected, end);
    }
}

TEST_P(EveryIndex, SteppedIndicesAreTheIndicesOfTheMoves) {
    // Every position's steps and flights, indexed from the next mover's side
    // of the pair, the way the generator finds its successors.
    const TableIndex index(GetParam().mover, GetParam().other);
    // The counts are swapped because the turn passes: after a move in 5v3 the player to move has
    // three pieces against five.
    const TableIndex next(GetParam().other, GetParam().mover);
    std::uint64_t steps = 0;
    index.for_each_position(
        0, index.size(), [&](std::uint64_t, Bitboard mine, Bitboard theirs, bool canonical) {
            if (!canonical) return;
            // A move without capture leaves `theirs` alone, so one SteppedIndex built on that set
            // serves all such moves from this position.
            SteppedIndex stepped(next, next.mover_set(theirs), mine);
            for_each_move_of(mine, theirs,
                             [&](int from, int to, bool capture, Bitboard after, Bitboard) {
                                 // A capture takes a piece from `theirs`, and the result no longer
                                 // has the counts `next` is built for.
                                 if (capture) return;
                                 const Bitboard next_mover = theirs;
                                 ASSERT_EQ(stepped.index(from, to), next.index(next_mover, after))
                                     << "from " << from << " to " << to;
                                 ++steps;
                             });
        });
    // Guards against passing with few or no moves compared.
    EXPECT_GT(steps, index.size());
}

TEST_P(EveryIndex, AllSixteenImagesShareTheIndex) {
    const TableIndex index(GetParam().mover, GetParam().other);
    const Symmetries& sym = symmetries();
    std::mt19937_64 random(7);
    for (int n = 0; n < 2000; ++n) {
        std::vector<int> order(place_count);
        for (int i = 0; i < place_count; ++i) order[i] = i;
        // Cutting both sides from one shuffled list of places keeps them disjoint without
        // redrawing.
        std::shuffle(order.begin(), order.end(), random);
        Bitboard mine = 0, theirs = 0;
        for (int i = 0; i < index.mover(); ++i) mine |= Bitboard{1} << order[i];
        for (int i = 0; i < index.other(); ++i) theirs |= Bitboard{1} << order[index.mover() + i];
        const std::uint64_t i = index.index(mine, theirs);
        for (int s = 0; s < symmetry_count; ++s)
            ASSERT_EQ(index.index(sym.apply(s, mine), sym.apply(s, theirs)), i);
    }
}

INSTANTIATE_TEST_SUITE_P(SmallTables, EveryIndex,
                         testing::Values(Sizes{3, 3}, Sizes{3, 4}, Sizes{4, 3}, Sizes{4, 4},
                                         Sizes{5, 3}),
                         [](const testing::TestParamInfo<Sizes>& info) {
                             // Gives suffixes such as 3v4; googletest wants them unique and made
                             // of letters, digits or underscores.
                             return std::to_string(info.param.mover) + "v" +
                                    std::to_string(info.param.other);
                         });

} // namespace
