/*
 * Solves, checks and stores the placing phase, follows lines through it and counts the positions a
 * game can reach. The backward path runs from placing_sectors(), which orders the work, through
 * sector_inputs() and NextLayer, which bring the successors' tables into memory, to solve_sector()
 * and check_sector(); write_sector() then files the result for the sectors that read it. That
 * order is binding, since NextLayer throws while a file it needs is absent. The forward path,
 * reachable(), needs no values: it marks successors as bits, layer after layer. Both paths run on
 * parallel_for() and count an orbit of symmetric positions once.
 */
#include "Placing.h"

#include "HugePages.h"
#include "MoveGeneration.h"
#include "Parallel.h"
#include "ReachCheckpoint.h"
#include "Symmetry.h"
#include "TableSet.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <system_error>
#include <unistd.h>

namespace morris::tables {

namespace {

// The number of symmetries that keep both sets: 16 over it is the number of
// positions the orbit stands for. Only those that keep `mine` can.
int stabiliser(const TableIndex& index, Bitboard mine, Bitboard theirs) {
    const Symmetries& sym = symmetries();
    int n = 1; // the identity
    // Bit s of `which` stands for symmetry s. Bit 0 is masked off because n already counts the
    // identity. A result of 2 means that the orbit holds 16 / 2 = 8 positions.
    for (std::uint32_t w = index.mover_set(mine).which & ~1u; w; w &= w - 1) {
        const int s = std::countr_zero(w);
        n += sym.apply(s, mine) == mine && sym.apply(s, theirs) == theirs;
    }
    return n;
}

std::filesystem::path input_path(const std::filesystem::path& directory, const SectorInput& in) {
    return in.layer == 0 ? directory / table_file_name(in.mover, in.other)
                         : sector_path(directory, {in.layer, in.mover, in.other});
}

std::string input_name(const SectorInput& in) {
    return in.layer == 0 ? table_file_name(in.mover, in.other)
                         : std::string(placing_directory) + "/" +
                               sector_file_name({in.layer, in.mover, in.other});
}

// Reads a whole table file of `mover` against `other` pieces.
std::vector<Entry> read_file(const std::filesystem::path& path, const TableIndex& index) {
    const TableFile file(path, index.mover(), index.other(), index.size(),
                         std::make_shared<BlockCache>(0));
    return file.read_all();
}

} // namespace

std::vector<Sector> placing_sectors(int start, int pieces) {
    std::vector<Sector> sectors;
    for (int layer = 1; layer <= std::min(2 * start, max_layer); ++layer) {
        // With start 9 and layer 13 the player to move has placed 9 - 7 = 2 and the opponent 9 - 6
        // = 3. The opponent may then have taken one piece, so the capture bound lets a run from 1
        // to 2, while b must be 3.
        const int placed_mover = start - (layer + 1) / 2, placed_other = start - layer / 2;
        for (int a = 0; a <= placed_mover; ++a)
            for (int b = 0; b <= placed_other; ++b) {
                const Sector s{layer, a, b};
                if (!s.alive() || a + b + layer > pieces) continue;
                // Captures need a mill: one a placement at most, from the third on.
                if (placed_mover - a > std::max(0, placed_other - 2) ||
                    placed_other - b > std::max(0, placed_mover - 2))
                    continue;
                // The loops produce the sectors in ascending order of operator<. reachable() runs
                // a binary search on this list, so another order would break its lookup.
                sectors.push_back(s);
            }
    }
    return sectors;
}

std::uint64_t positions_before_symmetry(const Sector& s) {
    return binomial(place_count, s.mover) * binomial(place_count - s.mover, s.other);
}

// The players change roles, so `other` becomes the next mover. For layer 5 with 2 against 3 the
// inputs are {4, 3, 3} and, as a capture leaves the opponent 2 + 2 pieces, {4, 2, 3}. The input
// without a capture must come first: NextLayer::quiet() and capture() go by position.
std::vector<SectorInput> sector_inputs(const Sector& s) {
    const int next = s.layer - 1;
    // The opponent moves next, with the board it has, against one piece more.
    std::vector<SectorInput> inputs{{next, s.other, s.mover + 1}};
    // A capture needs a mill, hence three pieces after the placement; one that
    // leaves the opponent two pieces in all wins at once.
    const bool capture_goes_on = s.other - 1 + s.other_unplaced() > 2;
    if (s.mover + 1 >= 3 && s.other >= 1 && capture_goes_on)
        inputs.push_back({next, s.other - 1, s.mover + 1});
    return inputs;
}

NextLayer::NextLayer(const std::filesystem::path& directory, const Sector& s) {
    if (!s.valid()) throw TableError("there is no placing sector " + sector_file_name(s));
    for (const SectorInput& in : sector_inputs(s)) {
        const std::filesystem::path path = input_path(directory, in);
        std::error_code error;
        // The path itself is looked at, not what it links to: a dangling link counts as present,
        // and read_file() has to deal with it.
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, error)))
            throw MissingTable("the table " + input_name(in) + " is needed first");
        Table t{in.mover, in.other, TableIndex(in.mover, in.other), {}};
        t.values = read_file(path, t.index);
        tables_.push_back(std::move(t));
    }
}

// After 5-2v3 the next mover has 3 pieces without a capture and 2 with one. Any count but the
// first leads to the last table, so callers must pass a true successor and rule out finished games
// beforehand.
const Entry& NextLayer::entry(Bitboard mine, Bitboard theirs) const {
    // Both lead to the same count for the player who placed: the next
    // mover's count tells them apart.
    const Table& t = std::popcount(mine) == quiet().mover ? tables_.front() : tables_.back();
    return t.values[t.index.index(mine, theirs)];
}

// `next` must have been built for the same sector. Each index is written only by the thread whose
// range holds it, so the values need no lock.
SectorResult solve_sector(const Sector& s, const NextLayer& next, int threads) {
    const auto start = std::chrono::steady_clock::now();
    const TableIndex index(s.mover, s.other);
    SectorResult result;
    // Indices skipped below keep this entry, and check_sector() counts anything else there as
    // wrong.
    result.values.assign(index.size(), unused_entry);
    const NextLayer::Table& quiet = next.quiet();
    const NextLayer::Table* capture = next.capture();
    // Taking a piece that leaves the opponent two in all wins at once.
    const bool capture_wins = s.other - 1 + s.other_unplaced() == 2;
    std::atomic<std::uint64_t> positions{0}, all{0};
    parallel_for(
        index.size(), std::max(1, threads), [&](int, std::uint64_t begin, std::uint64_t end) {
            std::uint64_t n = 0, images = 0;
            for (std::uint64_t i = begin; i < end; ++i) {
                Bitboard mine, theirs;
                index.position(i, mine, theirs);
                // Several indices can lead to images of one position when a symmetry keeps the
                // mover's set. Only the one that index() gives back is solved and stored.
                if (index.index(mine, theirs) != i) continue;
                ++n;
                images += symmetry_count / stabiliser(index, mine, theirs);
                // Without a capture the next mover's set is `theirs` as it is.
                const TableIndex::MoverSet next_mover = quiet.index.mover_set(theirs);
                const Bitboard kills = engine::removable(theirs);
                Value best = Value::loss(0);
                bool any = false;
                auto consider = [&](Value v) {
                    if (!any || v.better_than(best)) best = v;
                    any = true;
                };
                // The successors' entries are fetched together, not one by one.
                const Entry* after[engine::max_moves];
                int moves = 0;
                for (Bitboard f = all_places & ~(mine | theirs); f; f &= f - 1) {
                    const int to = std::countr_zero(f);
                    const Bitboard placed = mine | engine::bit(to);
                    // A placement that closes a mill keeps this successor too; its captures are
                    // added to it.
                    after[moves] = &quiet.values[quiet.index.index(next_mover, placed)];
                    __builtin_prefetch(after[moves++]);
                    if (!engine::closes_mill(placed, to)) continue;
                    for (Bitboard r = kills; r; r &= r - 1) {
                        // Which piece is taken makes no difference to a win, so one is enough. The
                        // test stands inside the loop because there is a win only if some piece
                        // can be taken.
                        if (capture_wins) {
                            consider(Value::win(1));
                            break;
                        }
                        const Bitboard left = theirs & ~(r & -r);
                        // `capture` cannot be null here. A closed mill means s.mover + 1 >= 3, a
                        // piece to take means s.other >= 1, and a sector that is alive leaves the
                        // opponent at least two pieces after a capture, exactly two being
                        // `capture_wins`. That covers all that sector_inputs() asks for.
                        after[moves] = &capture->values[capture->index.index(left, placed)];
                        __builtin_prefetch(after[moves++]);
                    }
                }
                // before() turns a value for the next mover into one for the player who placed.
                // The entries are read only now, so that the prefetches have had time to act.
                for (int k = 0; k < moves; ++k) consider(decode(*after[k]).before());
                result.values[i] = encode(best);
            }
            positions += n;
            all += images;
        });
    result.positions = positions;
    result.all = all;
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

std::uint64_t check_sector(const Sector& s, const std::vector<Entry>& values, const NextLayer& next,
                           int threads) {
    const TableIndex index(s.mover, s.other);
    if (values.size() != index.size())
        throw TableError("the sector " + sector_file_name(s) + " has the wrong size");
    std::atomic<std::uint64_t> wrong{0};
    parallel_for(index.size(), std::max(1, threads),
                 [&](int, std::uint64_t begin, std::uint64_t end) {
                     std::uint64_t n = 0;
                     for (std::uint64_t i = begin; i < end; ++i) {
                         engine::Position p;
                         index.position(i, p.board[0], p.board[1]);
                         if (index.index(p.board[0], p.board[1]) != i) {
                             n += values[i] != unused_entry;
                             continue;
                         }
                         p.unplaced[0] = s.mover_unplaced();
                         p.unplaced[1] = s.other_unplaced();
                         p.side = 0;
                         engine::MoveList list;
                         engine::generate(p, list);
                         Value best = Value::loss(0);
                         bool any = false;
                         auto consider = [&](Value v) {
                             if (!any || v.better_than(best)) best = v;
                             any = true;
                         };
                         const Entry* later[engine::max_moves];
                         int waiting = 0;
                         for (const engine::Move m : list) {
                             const engine::Position after = engine::play(p, m);
                             // The moving tables hold a blocked player's loss; the end
                             // test says the same.
                             if (engine::outcome_before_history(after) == engine::Outcome::Won) {
                                 consider(Value::win(1));
                             } else {
                                 // The turn has passed, so board 1 is the next mover's. The test
                                 // for a won game has to come first: when a capture wins at once,
                                 // `next` holds no table for it and entry() would take the wrong
                                 // one.
                                 later[waiting] = &next.entry(after.board[1], after.board[0]);
                                 __builtin_prefetch(later[waiting++]);
                             }
                         }
                         for (int k = 0; k < waiting; ++k) consider(decode(*later[k]).before());
                         // A position without a single move counts as wrong whatever its entry
                         // says, since a placing position has a piece to place and a free place
                         // for it.
                         n += !any || values[i] != encode(best);
                     }
                     wrong += n;
                 });
    return wrong;
}

void write_sector(const std::filesystem::path& directory, const Sector& s,
                  const std::vector<Entry>& values, bool replace, int threads) {
    const std::filesystem::path placing = directory / placing_directory;
    std::error_code error;
    std::filesystem::create_directory(placing, error);
    if (error)
        throw TableError("cannot make the directory '" + placing.string() +
                         "': " + error.message());
    const std::filesystem::path target = placing / sector_file_name(s);
    // The tables' writer names its file after the board counts alone: it
    // writes into a hidden directory of its own, and the file is then moved
    // to the sector's name as the writer would (link without `replace`).
    std::string hidden = ".";
    hidden += sector_file_name(s);
    hidden += ".XXXXXX";
    // mkdtemp() writes the name it chose over the six X in this string, so `staging` is the real
    // path from then on. It lies beside the target because neither rename() nor link() can cross
    // file systems.
    std::string staging = (placing / hidden).string();
    if (!::mkdtemp(staging.data()))
        throw TableError("cannot make a directory in '" + placing.string() + "'");
    const std::filesystem::path written =
        std::filesystem::path(staging) / table_file_name(s.mover, s.other);
    // Errors are swallowed so that they cannot take the place of the failure being reported.
    auto clean = [&] {
        std::error_code ignored;
        std::filesystem::remove_all(staging, ignored);
    };
    try {
        write_table(staging, s.mover, s.other, values, false, threads);
    } catch (...) {
        clean();
        throw;
    }
    // A replaced file keeps its permissions.
    std::error_code kept;
    // This comes before the move, so that the new file has the permissions from the moment it
    // takes its final name.
    const auto old = std::filesystem::status(target, kept);
    if (replace && !kept && std::filesystem::is_regular_file(old))
        std::filesystem::permissions(written, old.permissions(), kept);
    // Either call sets the target's name in one step, to a file that is already complete. link()
    // fails with EEXIST if the name is taken, so no separate test is needed that another process
    // could outrun.
    const int moved = replace ? ::rename(written.c_str(), target.c_str())
                              : ::link(written.c_str(), target.c_str());
    // clean() makes system calls of its own, which may change errno.
    const int saved = errno;
    clean();
    if (moved != 0)
        throw TableError(saved == EEXIST ? "'" + target.string() + "' exists already"
                                         : "cannot move the sector into '" + target.string() +
                                               "': " + std::generic_category().message(saved));
}

std::vector<Entry> read_sector(const std::filesystem::path& directory, const Sector& s) {
    return read_file(sector_path(directory, s), TableIndex(s.mover, s.other));
}

// At each position this takes a move whose result, turned back by before(), equals the present
// value exactly. A move that also wins but has another value is passed over.
std::optional<std::vector<engine::Move>>
principal_line(const PlacingTables& placing, const TableSet& moving, engine::Position p) {
    std::optional<Value> v = value_of(placing, moving, p);
    std::vector<engine::Move> line;
    while (v && v->kind != Value::Draw) {
        engine::MoveList list;
        engine::generate(p, list);
        // A player without a move has lost on the spot, so a value other than loss(0) contradicts
        // the rules and yields no line.
        if (list.size == 0) return *v == Value::loss(0) ? std::optional(line) : std::nullopt;
        bool kept = false;
        for (const engine::Move m : list) {
            const engine::Position after = engine::play(p, m);
            const bool won = engine::outcome_before_history(after) == engine::Outcome::Won;
            // A won game is not looked up in the tables. It counts as loss(0) for the player who
            // would move next, which before() makes win(1) for the winner.
            const std::optional<Value> next =
                won ? Value::loss(0) : value_of(placing, moving, after);
            if (!next) return std::nullopt;
            if (!(next->before() == *v)) continue;
            line.push_back(m);
            if (won) return line;
            p = after;
            v = next;
            kept = true;
            break;
        }
        if (!kept) return std::nullopt;
    }
    // Only a `p` that was not found itself gets here without a value. A draw falls through to the
    // empty line.
    if (!v) return std::nullopt;
    return line;
}

// `now` holds the marks of the layer being counted and `next` those of the layer after it. A
// layer's marks are complete once every sector of the layer before has been expanded, so it is
// counted only then.
std::vector<LayerReach> reachable(int start, int pieces, int threads, int last,
                                  const std::function<void(const LayerReach&)>& done,
                                  const std::filesystem::path& save) {
    std::vector<LayerReach> layers;
    const std::vector<Sector> sectors = placing_sectors(start, pieces);
    auto in_bound = [&](const Sector& s) {
        return std::binary_search(sectors.begin(), sectors.end(), s);
    };
    // One bit an index, per sector of the layer at hand: seen from the start.
    struct Seen {
        Sector sector;
        TableIndex index;
        std::unique_ptr<ReachBits> bits;
    };
    auto make = [](const Sector& s) {
        TableIndex index(s.mover, s.other);
        auto bits = std::make_unique<ReachBits>((index.size() + 63) / 64);
        // Successors are set at random all over the next layer's bits.
        collapse_huge(*bits);
        return Seen{s, std::move(index), std::move(bits)};
    };
    auto make_layer = [&](int layer) {
        std::vector<Seen> seen;
        for (const Sector& s : sectors)
            if (s.layer == layer) seen.push_back(make(s));
        return seen;
    };
    auto sectors_of = [](const std::vector<Seen>& seen) {
        std::vector<Sector> s;
        for (const Seen& n : seen) s.push_back(n.sector);
        return s;
    };
    const Sector first{2 * start, 0, 0};
    // The result is empty when the start itself lies outside the bound, for instance when `pieces`
    // is below 2 * start.
    if (start < 1 || start > max_pieces || !in_bound(first)) return layers;
    int layer = 2 * start;
    std::vector<Seen> now;
    const std::optional<int> resumed =
        save.empty() ? std::nullopt : lowest_checkpoint(save, start, pieces, last);
    if (resumed) {
        layer = *resumed;
        now = make_layer(layer);
        std::vector<ReachBits*> bits;
        for (Seen& n : now) bits.push_back(n.bits.get());
        // The checkpoint of a layer holds that layer's marks and the counts of the layers before
        // it, so the loop below goes on by counting `layer` itself.
        layers = read_checkpoint(save, start, pieces, layer, sectors_of(now), bits);
        for (LayerReach& r : layers) {
            r.saved = true;
            if (done) done(r);
        }
    } else {
        now.push_back(make(first));
        (*now[0].bits)[0] = 1;
    }
    for (; layer >= std::max(1, last); --layer) {
        std::vector<Seen> next;
        if (layer > last) next = make_layer(layer - 1);
        // Indexed by mover and other, and null where the next layer has no such sector in the
        // bound. The pointers stay good because `next` does not grow after this.
        std::array<std::array<Seen*, max_pieces + 2>, max_pieces + 2> find{};
        for (Seen& n : next) find[n.sector.mover][n.sector.other] = &n;
        std::atomic<bool> outside{false};
        LayerReach count{layer, 0, 0, 0};
        for (Seen& at : now) {
            std::atomic<std::uint64_t> orbits{0}, all{0};
            const Sector& s = at.sector;
            // A placement leads to the opponent's move with one piece more
            // against it, or with one piece fewer of its own after a capture;
            // a capture that leaves it two pieces in all ends the game.
            const bool expand = layer > last;
            Seen* const quiet = find[s.other][s.mover + 1];
            Seen* const capture = s.other >= 1 ? find[s.other - 1][s.mover + 1] : nullptr;
            const bool captures =
                s.mover + 1 >= 3 && s.other >= 1 && s.other - 1 + s.other_unplaced() > 2;
            if (!expand) {
                // Only a position whose mover's set some symmetry keeps can
                // stand for fewer than 16: the others are counted a word at
                // a time, without their sets.
                const std::vector<Bitboard>& sets = at.index.mover_orbits();
                const std::uint64_t per_orbit = at.index.other_sets();
                parallel_for(
                    at.index.size(), std::max(1, threads),
                    [&](int, std::uint64_t begin, std::uint64_t end) {
                        std::uint64_t n = 0, images = 0;
                        // The default chunk of parallel_for() is a multiple of 64, so no two
                        // ranges share a word and none is counted twice.
                        for (std::uint64_t w = begin / 64; w < (end + 63) / 64; ++w) {
                            std::uint64_t b = (*at.bits)[w].load(std::memory_order_relaxed);
                            if (!b) continue;
                            const std::uint64_t orbit = w * 64 / per_orbit;
                            // An index divided by `per_orbit` gives the number of the mover's set.
                            // If `per_orbit` is 253, word 2 (128 to 191) lies within set 0, but
                            // word 3 (192 to 255) runs into set 1 and is counted bit by bit.
                            if ((w * 64 + 63) / per_orbit == orbit &&
                                (at.index.mover_set(sets[orbit]).which & ~1u) == 0) {
                                const auto set = static_cast<std::uint64_t>(std::popcount(b));
                                n += set;
                                images += set * symmetry_count;
                                continue;
                            }
                            for (; b; b &= b - 1) {
                                Bitboard mine, theirs;
                                at.index.position(w * 64 + std::countr_zero(b), mine, theirs);
                                ++n;
                                images += symmetry_count / stabiliser(at.index, mine, theirs);
                            }
                        }
                        orbits += n;
                        all += images;
                    });
            } else {
                // The positions are visited in the order of the index with
                // the players swapped, the opponent's set first: that set is
                // the next mover's, so the successors of a run of positions
                // lie in one small block of the next layer's bits (or a few
                // after captures) instead of all over them. Each position's
                // own bit is read at random instead, fetched ahead.
                const TableIndex swapped(s.other, s.mover);
                parallel_for(
                    swapped.size(), std::max(1, threads),
                    [&](int, std::uint64_t begin, std::uint64_t end) {
                        std::uint64_t n = 0, images = 0;
                        // No set of pieces has all bits, so the first position always starts a
                        // run.
                        Bitboard last = ~Bitboard{0}, kills = 0, known = 0;
                        TableIndex::MoverSet next{}, after_kill[place_count];
                        auto expand_one = [&](Bitboard mine, Bitboard theirs) {
                            ++n;
                            // stabiliser() wants the least of its images
                            // first, which `theirs` is here.
                            const Bitboard least = theirs, with = mine;
                            images += symmetry_count / stabiliser(swapped, least, with);
                            if (!quiet) {
                                outside = true;
                                return;
                            }
                            auto mark = [](Seen& to, std::uint64_t j) {
                                // Index 130 is bit 2 of word 2. Many positions can share a
                                // successor, so the load spares an atomic write where the bit is
                                // already set. fetch_or() is needed because threads share words;
                                // relaxed order will do, as these marks are read only after the
                                // threads are joined.
                                std::atomic<std::uint64_t>& word = (*to.bits)[j / 64];
                                const std::uint64_t mask = std::uint64_t{1} << (j % 64);
                                if (!(word.load(std::memory_order_relaxed) & mask))
                                    word.fetch_or(mask, std::memory_order_relaxed);
                            };
                            // The next mover's set is `theirs` as it is, or
                            // less the piece taken: its part of the index is
                            // found once for the run.
                            if (theirs != last) {
                                last = theirs;
                                next = quiet->index.mover_set(theirs);
                                // This is 0 also when a capture would end the game, so such a
                                // capture marks nothing.
                                kills = captures ? engine::removable(theirs) : 0;
                                known = 0;
                            }
                            for (Bitboard f = all_places & ~(mine | theirs); f; f &= f - 1) {
                                const int to = std::countr_zero(f);
                                const Bitboard placed = mine | engine::bit(to);
                                mark(*quiet, quiet->index.index(next, placed));
                                if (!kills || !engine::closes_mill(placed, to)) continue;
                                if (!capture) {
                                    outside = true;
                                    return;
                                }
                                for (Bitboard r = kills; r; r &= r - 1) {
                                    const int k = std::countr_zero(r);
                                    // Bit k of `known` says that after_kill[k] belongs to the
                                    // present `theirs`. An entry is filled at the first capture of
                                    // piece k, and clearing `known` at a new run is what retires
                                    // the old ones.
                                    if (!(known >> k & 1)) {
                                        after_kill[k] =
                                            capture->index.mover_set(theirs & ~(r & -r));
                                        known |= r & -r;
                                    }
                                    mark(*capture, capture->index.index(after_kill[k], placed));
                                }
                            }
                        };
                        // Positions wait in batches, so that the word fetched for each has time to
                        // arrive before drain() reads it. Those whose bit is not set were not
                        // reached and are dropped there.
                        constexpr int ahead = 32;
                        struct Waiting {
                            Bitboard mine, theirs;
                            std::uint64_t i;
                        } waiting[ahead];
                        int count = 0;
                        auto drain = [&] {
                            for (int k = 0; k < count; ++k) {
                                const Waiting& w = waiting[k];
                                if ((*at.bits)[w.i / 64].load(std::memory_order_relaxed) >>
                                        (w.i % 64) &
                                    1)
                                    expand_one(w.mine, w.theirs);
                            }
                            count = 0;
                        };
                        swapped.for_each_position(
                            begin, end,
                            [&](std::uint64_t, Bitboard opponent, Bitboard mover, bool least) {
                                if (!least) return;
                                // The marks were set in the layer's own order of players, so the
                                // swapped position is looked up through at.index.
                                const std::uint64_t i = at.index.index(mover, opponent);
                                __builtin_prefetch(&(*at.bits)[i / 64]);
                                waiting[count++] = {mover, opponent, i};
                                if (count == ahead) drain();
                            });
                        // A range need not end on a full batch: without this call up to 31
                        // positions would be lost.
                        drain();
                        orbits += n;
                        all += images;
                    });
            }
            // Tested after the threads have finished and before anything is added up or saved, so
            // an incomplete layer does not reach a checkpoint.
            if (outside) throw TableError("a successor lies outside the sectors counted");
            count.orbits += orbits;
            count.all += all;
            count.sectors += orbits > 0;
        }
        // The count goes in before the checkpoint is written, because the checkpoint carries
        // `layers` with it.
        layers.push_back(count);
        if (done) done(count);
        if (!save.empty() && layer > last) {
            std::vector<const ReachBits*> bits;
            for (const Seen& n : next) bits.push_back(n.bits.get());
            write_checkpoint(save, start, pieces, layer - 1, sectors_of(next), bits, layers);
        }
        // Frees the marks just expanded, so that no more than two layers are in memory at a time.
        now = std::move(next);
    }
    return layers;
}

} // namespace morris::tables
