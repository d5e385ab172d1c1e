#include "Generator.h"

#include "HugePages.h"
#include "Index.h"
#include "Parallel.h"
#include "Successors.h"
#include "Symmetry.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace morris::tables {

namespace {

// A position not decided yet holds its counter in its entry, above every
// distance the generator makes: one line of memory read and written per
// predecessor instead of two. What is still open at the end is drawn.
constexpr Entry open_entry = 0xFE00;
constexpr int longest_distance = open_entry - 2;
static_assert(end_entry(longest_distance) < open_entry);
static_assert(open_entry + 0xFF < unused_entry);

constexpr bool is_open(Entry e) { return (e & 0xFF00) == open_entry; }
constexpr Entry open_with(std::uint8_t counter) { return open_entry | counter; }

// Sets an open entry to `to`; whether this call did it.
bool decide(Entry& e, Entry to) {
    std::atomic_ref<Entry> entry(e);
    Entry seen = entry.load(std::memory_order_relaxed);
    while (is_open(seen))
        if (entry.compare_exchange_weak(seen, to, std::memory_order_relaxed)) return true;
    return false;
}

// Sorts and removes duplicates of list[0, n); returns the new length.
int unique_sorted(std::uint64_t* list, int n) {
    // Insertion sort: the lists are short, a few dozen at most.
    for (int i = 1; i < n; ++i) {
        const std::uint64_t v = list[i];
        int j = i;
        for (; j > 0 && list[j - 1] > v; --j) list[j] = list[j - 1];
        list[j] = v;
    }
    return static_cast<int>(std::unique(list, list + n) - list);
}

constexpr int max_successors = engine::max_moves;

// A position's counter, the low byte of its open entry: its distinct successors in the pair not yet
// known to win (at most 3 * 21), and what its captures give, found once in the setup.
constexpr std::uint8_t count_bits = 0x3f;
constexpr std::uint8_t captures_lose = 0x40; // it has captures, and each loses
constexpr std::uint8_t never_lost = 0x80;    // a capture wins or draws
static_assert(3 * (place_count - 6) <= count_bits);

// Indices within one table; the largest table has fewer than 2^32.
using Slot = std::uint32_t;
using Lists = std::array<std::vector<Slot>, 2>; // one list per table of the pair

// The analysis goes by frontier: the positions decided at the last distance
// are the only ones unmoved from, and what captures decide waits in a list
// per distance until its turn.
class Pair {
public:
    Pair(const TableSet& smaller, int a, int b, int threads)
        : smaller_(smaller), same_(a == b),
          threads_(threads), index_{TableIndex(a, b), TableIndex(b, a)}, out_(threads) {
        for (int t = 0; t < tables(); ++t) {
            const int mover = index_[t].mover(), other = index_[t].other();
            // Captures by the player to move lead to other - 1 against mover.
            if (other - 1 >= min_pieces && !smaller.has(other - 1, mover))
                throw TableError("the table " + table_file_name(other - 1, mover) +
                                 " is needed first");
            if (index_[t].size() > UINT32_MAX)
                throw TableError("the table " + table_file_name(mover, other) +
                                 " has too many entries for the generator");
            reserve_huge(values_[t], index_[t].size());
            values_[t].resize(index_[t].size());
        }
    }

    PairResult run() {
        const auto start = std::chrono::steady_clock::now();
        PairResult result;
        std::atomic<std::uint64_t> positions{0};
        for (int t = 0; t < tables(); ++t)
            parallel_for(
                index_[t].size(), threads_,
                [&](int worker, std::uint64_t begin, std::uint64_t end) {
                    std::uint64_t n = 0;
                    Scheduled later;
                    // Three positions in steps: the moves of one are
                    // found while the lookups of the next one's captures'
                    // indices come from memory, and it is finished while
                    // the values of the one before's captures come.
                    Setup setups[3];
                    index_[t].for_each_position(
                        begin, end,
                        [&](std::uint64_t i, Bitboard mine, Bitboard theirs, bool canonical) {
                            if (!canonical) {
                                values_[t][i] = unused_entry;
                                return;
                            }
                            set_up(t, i, mine, theirs, setups[n % 3]);
                            if (n >= 1) locate(setups[(n - 1) % 3]);
                            if (n >= 2) finish(worker, t, setups[(n - 2) % 3], later);
                            ++n;
                        });
                    if (n >= 1) locate(setups[(n - 1) % 3]);
                    if (n >= 2) finish(worker, t, setups[(n - 2) % 3], later);
                    if (n >= 1) finish(worker, t, setups[(n - 1) % 3], later);
                    positions += n;
                    const std::lock_guard lock(pending_lock_);
                    for (const auto& [distance, i] : later) pend(t, i, distance);
                });
        Lists frontier = gather();
        result.setup_seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        int level = 1;
        for (;; ++level) {
            if (level > longest_distance || too_long_)
                throw TableError("a distance of more than " + std::to_string(longest_distance) +
                                 " plies is more than the generator can make");
            const Entry now = end_entry(level);
            Lists next;
            if (level < static_cast<int>(pending_.size())) {
                for (int t = 0; t < tables(); ++t)
                    for (const Slot i : pending_[level][t])
                        if (is_open(values_[t][i])) {
                            values_[t][i] = now;
                            next[t].push_back(i);
                        }
                pending_[level] = Lists{};
            }
            // Both tables' frontiers in one pass, in chunks small enough
            // that the short frontiers of the last distances keep every
            // thread busy.
            const std::uint64_t first = frontier[0].size();
            const std::uint64_t all = first + frontier[1].size();
            parallel_for(
                all, threads_,
                [&](int worker, std::uint64_t begin, std::uint64_t end) {
                    // Three positions in steps: the predecessors of one
                    // are found while the orbits of the next one's come
                    // from memory, and its value is passed on while the
                    // entries of the one before come.
                    Unmoved unmoved[3];
                    for (std::uint64_t k = begin; k < end + 2; ++k) {
                        if (k < end) {
                            Unmoved& asked = unmoved[(k - begin) % 3];
                            if (k < first)
                                unmove(0, frontier[0][k], asked);
                            else
                                unmove(1, frontier[1][k - first], asked);
                        }
                        if (k >= begin + 1 && k < end + 1) index_of(unmoved[(k - 1 - begin) % 3]);
                        if (k >= begin + 2) propagate(worker, unmoved[(k - 2 - begin) % 3], level);
                    }
                },
                std::clamp<std::uint64_t>(all / (static_cast<std::uint64_t>(threads_) * 16), 256,
                                          1 << 14));
            Lists found = gather();
            for (int t = 0; t < tables(); ++t) {
                if (next[t].empty())
                    next[t] = std::move(found[t]);
                else
                    next[t].insert(next[t].end(), found[t].begin(), found[t].end());
            }
            if (next[0].empty() && next[1].empty() &&
                level + 1 >= static_cast<int>(pending_.size()))
                break;
            frontier = std::move(next);
        }
        for (int t = 0; t < tables(); ++t)
            parallel_for(values_[t].size(), threads_,
                         [&](int, std::uint64_t begin, std::uint64_t end) {
                             for (std::uint64_t i = begin; i < end; ++i)
                                 if (is_open(values_[t][i])) values_[t][i] = draw_entry;
                         });
        result.positions = positions;
        result.levels = level;
        result.values[0] = std::move(values_[0]);
        if (!same_) result.values[1] = std::move(values_[1]);
        result.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return result;
    }

private:
    int tables() const { return same_ ? 1 : 2; }
    int partner(int t) const { return same_ ? 0 : 1 - t; }

    using Scheduled = std::vector<std::pair<int, Slot>>; // distance, index

    // The positions each worker decided since the last call, one list per table.
    Lists gather() {
        Lists all;
        for (Lists& mine : out_)
            for (int t = 0; t < 2; ++t) {
                all[t].insert(all[t].end(), mine[t].begin(), mine[t].end());
                mine[t].clear();
            }
        return all;
    }

    // Waits position i of table t for `distance`; pending_lock_ held.
    void pend(int t, Slot i, int distance) {
        if (distance > longest_distance) {
            too_long_ = true;
            return;
        }
        if (distance >= static_cast<int>(pending_.size())) pending_.resize(distance + 1);
        pending_[distance][t].push_back(i);
    }

    struct Captures {
        int fastest_win = 0; // 0: no capture wins
        bool draw = false;
        int slowest_loss = -1; // distance of a loss through the slowest capture
    };

    static void add_value(Captures& c, Value v) {
        if (v.kind == Value::Win && (c.fastest_win == 0 || v.distance < c.fastest_win))
            c.fastest_win = v.distance;
        if (v.kind == Value::Draw) c.draw = true;
        if (v.kind == Value::Loss) c.slowest_loss = std::max(c.slowest_loss, v.distance);
    }

    // Adds a capture that leaves `left` against `moved` to `c`.
    void add_capture(Captures& c, Bitboard moved, Bitboard left) const {
        add_value(c,
                  std::popcount(left) == 2 ? Value::win(1) : smaller_.probe(left, moved)->before());
    }

    Captures captures(Bitboard mine, Bitboard theirs) const {
        Captures c;
        for_each_move(mine, theirs, [&](bool capture, Bitboard moved, Bitboard left) {
            if (capture) add_capture(c, moved, left);
        });
        return c;
    }

    // A position of the setup between its three steps: its moves are found,
    // then what the indices of its captures look up, then the values of its
    // captures in the smaller tables, are on their way from memory.
    struct Capture {
        Bitboard moved, left;
        TableSet::Held table;
        const TableIndex::OfSet* of;
        const Entry* entry;
    };
    struct Setup {
        std::uint64_t i = 0;
        int moves = 0, distinct = 0;
        bool any_capture = false;
        Captures c;
        Capture captured[max_successors];
        int captured_count = 0;
    };

    // The first half of setting up position i of table t, canonical with
    // `mine` against `theirs`: counts its distinct successors in the pair
    // and asks for the values its captures lead to.
    void set_up(int t, std::uint64_t i, Bitboard mine, Bitboard theirs, Setup& s) const {
        const TableIndex& next = index_[partner(t)];
        std::uint64_t successors[max_successors];
        int n = 0;
        s.i = i;
        s.any_capture = false;
        s.c = Captures{};
        s.captured_count = 0;
        // Moves without capture leave the opponent's set, the next mover's, as it is.
        // Two of them reach one successor only through a symmetry that keeps
        // that set: elsewhere each is a successor of its own, counted without
        // its index.
        const TableIndex::MoverSet next_mover = next.mover_set(theirs);
        const bool kept = (next_mover.which & (next_mover.which - 1)) != 0;
        s.moves = for_each_move(mine, theirs, [&](bool capture, Bitboard moved, Bitboard left) {
            if (!capture) {
                if (kept)
                    successors[n++] = next.index(next_mover, moved);
                else
                    ++n;
                return;
            }
            s.any_capture = true;
            const int remaining = std::popcount(left);
            const TableSet::Held table =
                remaining == 2 ? TableSet::Held{} : smaller_.held(remaining, std::popcount(moved));
            if (!table.index) {
                add_capture(s.c, moved, left);
                return;
            }
            s.captured[s.captured_count++] = {moved, left, table, table.index->ask(left), nullptr};
        });
        if (kept) n = unique_sorted(successors, n);
        s.distinct = n;
    }

    // The second step: where the values of the captures lie, asked for.
    static void locate(Setup& s) {
        for (int k = 0; k < s.captured_count; ++k) {
            Capture& c = s.captured[k];
            const TableIndex& index = *c.table.index;
            c.entry = &c.table.values[index.index(index.mover_set(*c.of, c.left), c.moved)];
            __builtin_prefetch(c.entry);
        }
    }

    // The last step: what the captures give, and the position's counter.
    void finish(int worker, int t, const Setup& s, Scheduled& later) {
        const auto i = static_cast<Slot>(s.i);
        if (s.moves == 0) {
            values_[t][i] = end_entry(0); // stuck with four pieces or more
            out_[worker][t].push_back(i);
            return;
        }
        Captures c = s.c;
        for (int k = 0; k < s.captured_count; ++k)
            add_value(c, decode(*s.captured[k].entry).before());
        auto counter = static_cast<std::uint8_t>(s.distinct);
        if (s.any_capture) {
            counter |= c.fastest_win || c.draw ? never_lost : captures_lose;
            if (c.fastest_win)
                later.emplace_back(c.fastest_win, i);
            else if (s.distinct == 0 && !c.draw)
                later.emplace_back(c.slowest_loss, i);
        }
        values_[t][i] = open_with(counter);
    }

    // The predecessors of a decided position, in the partner table, between
    // the three steps of passing its value on.
    struct Unmoved {
        int u = 0; // the partner table
        int n = 0;
        Bitboard mine = 0;
        bool kept = false;                 // a symmetry other than the identity keeps `mine`
        Bitboard sets[max_successors * 2]; // the predecessors' movers' sets
        const TableIndex::OfSet* of[max_successors * 2];
        std::uint64_t list[max_successors * 2];
    };

    // The first step for position i of table t, decided at level - 1: finds
    // its predecessors in the partner table, whose player moved without
    // capture, and asks for what their indices look up.
    void unmove(int t, Slot i, Unmoved& out) const {
        Bitboard mine, theirs;
        index_[t].position(i, mine, theirs);
        const int u = partner(t);
        const TableIndex& before = index_[u];
        const Bitboard free = all_places & ~(mine | theirs);
        const bool flying = std::popcount(theirs) == 3;
        int n = 0;
        for (Bitboard pieces = theirs; pieces; pieces &= pieces - 1) {
            const int to = std::countr_zero(pieces);
            const Bitboard from_places = flying ? free : neighbour_table[to] & free;
            for (Bitboard f = from_places; f; f &= f - 1) {
                const Bitboard set = (theirs & ~engine::bit(to)) | (f & -f);
                out.sets[n] = set;
                out.of[n++] = before.ask(set);
            }
        }
        // Two unmoves reach one predecessor only through a symmetry that
        // keeps `mine`.
        const std::uint32_t keeping = index_[t].orbit_symmetries(i);
        out.kept = (keeping & (keeping - 1)) != 0;
        out.mine = mine;
        out.u = u;
        out.n = n;
    }

    // The second step: the predecessors' indices, whose entries are asked for.
    void index_of(Unmoved& out) const {
        const TableIndex& before = index_[out.u];
        for (int k = 0; k < out.n; ++k)
            out.list[k] = before.index(before.mover_set(*out.of[k], out.sets[k]), out.mine);
        if (out.kept) out.n = unique_sorted(out.list, out.n);
        for (int k = 0; k < out.n; ++k) __builtin_prefetch(&values_[out.u][out.list[k]]);
    }

    // The last step: a loss makes every predecessor a win at `level`; a
    // win counts each down.
    void propagate(int worker, const Unmoved& in, int level) {
        const int u = in.u;
        const TableIndex& before = index_[u];
        const bool lost_here = (level - 1) % 2 == 0;
        const Entry now = end_entry(level);
        std::vector<Slot>& found = out_[worker][u];
        for (int k = 0; k < in.n; ++k) {
            const std::uint64_t at = in.list[k];
            Entry& value = values_[u][at];
            if (lost_here) {
                if (decide(value, now)) found.push_back(static_cast<Slot>(at));
                continue;
            }
            std::atomic_ref<Entry> entry(value);
            Entry seen = entry.load(std::memory_order_relaxed);
            bool counted = false;
            while (is_open(seen) && !(seen & never_lost))
                if (entry.compare_exchange_weak(seen, static_cast<Entry>(seen - 1),
                                                std::memory_order_relaxed)) {
                    counted = true;
                    break;
                }
            if (!counted || (seen & count_bits) != 1) continue;
            const auto left = static_cast<std::uint8_t>(seen);
            // Every move in the pair loses: the slowest capture, if any, decides.
            int distance = level;
            if (left & captures_lose) {
                Bitboard p_mine, p_theirs;
                before.position(at, p_mine, p_theirs);
                distance = std::max(level, captures(p_mine, p_theirs).slowest_loss);
            }
            if (distance == level) {
                if (decide(value, now)) found.push_back(static_cast<Slot>(at));
            } else {
                const std::lock_guard lock(pending_lock_);
                pend(u, static_cast<Slot>(at), distance);
            }
        }
    }

    const TableSet& smaller_;
    bool same_;
    int threads_;
    TableIndex index_[2];
    std::vector<Entry> values_[2]; // open entries hold counters until decided
    std::vector<Lists> out_;       // per worker
    std::vector<Lists> pending_;   // per distance
    std::mutex pending_lock_;
    bool too_long_ = false; // under pending_lock_, read between passes
};

} // namespace

PairResult generate_pair(const TableSet& smaller, int a, int b, int threads) {
    Pair pair(smaller, a, b, std::max(1, threads));
    return pair.run();
}

std::uint64_t check_table(const TableSet& smaller, int mover, int other,
                          const std::vector<Entry>& values, const std::vector<Entry>& partner,
                          int threads) {
    const TableIndex index(mover, other), next(other, mover);
    if (values.size() != index.size() || partner.size() != next.size())
        throw TableError("the table " + table_file_name(mover, other) + " has the wrong size");
    if (other - 1 >= min_pieces && !smaller.has(other - 1, mover))
        throw TableError("the table " + table_file_name(other - 1, mover) + " is needed first");
    // Every index that names no position must hold the unused entry.
    std::atomic<std::uint64_t> wrong{0}, canonical{0};
    parallel_for(
        index.size(), std::max(1, threads), [&](int, std::uint64_t begin, std::uint64_t end) {
            std::uint64_t n = 0, c = 0;
            index.for_each_position(begin, end, [&](std::uint64_t i, Bitboard, Bitboard, bool is) {
                if (is)
                    ++c;
                else
                    n += values[i] != unused_entry;
            });
            wrong += n;
            canonical += c;
        });
    // The positions go by the orbit of the opponent's set, whose least image
    // `least` they are turned to: every position without a capture after
    // them then lies in one block of the partner table (the orbit's, from
    // the next mover's point of view), which stays in the cache, and only
    // the position's own value is fetched from afar. Each position is met
    // once, with the least of the mover's sets that the symmetries keeping
    // `least` give.
    std::atomic<std::uint64_t> checked{0};
    const std::vector<Bitboard>& orbits = next.mover_orbits();
    parallel_for(
        orbits.size(), std::max(1, threads),
        [&](int, std::uint64_t begin, std::uint64_t end) {
            std::uint64_t n = 0, c = 0;
            const Symmetries& sym = symmetries();
            // Batches of positions go through five steps one after another,
            // so that what comes from afar (the lookups of their own
            // indices, their own values, the lookups of their captures'
            // indices and their captures' values in the smaller tables) is
            // on its way while the batches before go through their steps.
            constexpr int batch = 32, steps = 5;
            struct Checked {
                Bitboard mine;
                const TableIndex::OfSet* of;
                const Entry* own;
                Value best;
                bool any;
                int captures_end; // in the batch's `captured`
            };
            struct Captured {
                Bitboard moved, left;
                TableSet::Held table;
                const TableIndex::OfSet* of;
                const Entry* entry;
            };
            struct Batch {
                int size = 0;
                std::array<Checked, batch> at;
                std::vector<Captured> captured;
            };
            std::array<Batch, steps> ring;
            for (std::uint64_t o = begin; o < end; ++o) {
                const Bitboard least = orbits[o];
                const TableIndex::MoverSet next_mover = next.mover_set(least);
                const std::uint32_t keeping = next_mover.which & ~1u;
                const Bitboard free = all_places & ~least;
                Bitboard mine = TableIndex::lowest(free, mover);
                std::uint64_t k = 0, made = 0;
                // Batch j goes through step s in round j + s.
                for (std::uint64_t round = 0; round < made + steps - 1 || k < next.other_sets();
                     ++round) {
                    // The positions, and the lookups of their own indices.
                    if (k < next.other_sets()) {
                        Batch& b = ring[round % steps];
                        b.size = 0;
                        for (; b.size < batch && k < next.other_sets(); ++k) {
                            if (k) mine = detail::next_within(mine, free);
                            bool first = true;
                            for (std::uint32_t w = keeping; w && first; w &= w - 1)
                                first = sym.apply(std::countr_zero(w), mine) >= mine;
                            if (!first) continue;
                            b.at[b.size].mine = mine;
                            b.at[b.size++].of = index.ask(mine);
                        }
                        made = round + 1;
                    }
                    // Their own values.
                    if (round >= 1 && round - 1 < made) {
                        Batch& b = ring[(round - 1) % steps];
                        for (int p = 0; p < b.size; ++p) {
                            Checked& at = b.at[p];
                            at.own = &values[index.index(index.mover_set(*at.of, at.mine), least)];
                            __builtin_prefetch(at.own);
                        }
                    }
                    // Their moves, and the lookups of their captures' indices.
                    if (round >= 2 && round - 2 < made) {
                        Batch& b = ring[(round - 2) % steps];
                        b.captured.clear();
                        for (int p = 0; p < b.size; ++p) {
                            Checked& at = b.at[p];
                            at.best = Value::loss(0);
                            at.any = false;
                            SteppedIndex stepped(next, next_mover, at.mine);
                            for_each_move_of(
                                at.mine, least,
                                [&](int from, int to, bool capture, Bitboard moved, Bitboard left) {
                                    Value v;
                                    if (!capture) {
                                        v = decode(partner[stepped.index(from, to)]).before();
                                    } else if (std::popcount(left) == 2) {
                                        v = Value::win(1);
                                    } else if (const TableSet::Held table = smaller.held(
                                                   std::popcount(left), std::popcount(moved));
                                               table.index) {
                                        b.captured.push_back(
                                            {moved, left, table, table.index->ask(left), nullptr});
                                        return;
                                    } else {
                                        v = smaller.probe(left, moved)->before();
                                    }
                                    if (!at.any || v.better_than(at.best)) at.best = v;
                                    at.any = true;
                                });
                            at.captures_end = static_cast<int>(b.captured.size());
                        }
                    }
                    // Their captures' values.
                    if (round >= 3 && round - 3 < made) {
                        for (Captured& e : ring[(round - 3) % steps].captured) {
                            const TableIndex& at = *e.table.index;
                            e.entry =
                                &e.table.values[at.index(at.mover_set(*e.of, e.left), e.moved)];
                            __builtin_prefetch(e.entry);
                        }
                    }
                    // Each value against the best of its successors'.
                    if (round >= 4 && round - 4 < made) {
                        Batch& b = ring[(round - 4) % steps];
                        for (int p = 0, e = 0; p < b.size; ++p) {
                            Checked& at = b.at[p];
                            for (; e < at.captures_end; ++e) {
                                const Value v = decode(*b.captured[e].entry).before();
                                if (!at.any || v.better_than(at.best)) at.best = v;
                                at.any = true;
                            }
                            n += *at.own != encode(at.best);
                            ++c;
                        }
                    }
                }
            }
            wrong += n;
            checked += c;
        },
        1);
    if (checked != canonical)
        throw TableError("the check of " + table_file_name(mover, other) + " met " +
                         std::to_string(checked) + " positions, not " +
                         std::to_string(canonical.load()));
    return wrong;
}

TableCounts count_values(const std::vector<Entry>& values) {
    TableCounts c;
    for (const Entry b : values) {
        if (b == unused_entry) continue;
        const Value v = decode(b);
        if (v.kind == Value::Draw) {
            ++c.draws;
        } else if (v.kind == Value::Win) {
            ++c.wins;
            c.longest_win = std::max(c.longest_win, v.distance);
        } else {
            ++c.losses;
            c.longest_loss = std::max(c.longest_loss, v.distance);
        }
    }
    return c;
}

} // namespace morris::tables
