#include "Generator.h"

#include "Index.h"
#include "Successors.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace morris::tables {

namespace {

// Runs body(begin, end) over [0, n) in chunks, on `threads` threads.
void parallel_for(std::uint64_t n, int threads,
                  const std::function<void(std::uint64_t, std::uint64_t)>& body) {
    constexpr std::uint64_t chunk = 1 << 14;
    std::atomic<std::uint64_t> next{0};
    auto work = [&] {
        for (;;) {
            const std::uint64_t begin = next.fetch_add(chunk);
            if (begin >= n) return;
            body(begin, std::min(n, begin + chunk));
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
}

Byte load(const Byte& b) {
    return std::atomic_ref<Byte>(const_cast<Byte&>(b)).load(std::memory_order_relaxed);
}
void store(Byte& b, Byte v) { std::atomic_ref<Byte>(b).store(v, std::memory_order_relaxed); }

// Sorts and removes duplicates of list[0, n); returns the new length.
int unique_sorted(std::uint64_t* list, int n) {
    std::sort(list, list + n);
    return static_cast<int>(std::unique(list, list + n) - list);
}

constexpr int max_successors = engine::max_moves;

class Pair {
public:
    Pair(const TableSet& smaller, int a, int b, int threads)
        : smaller_(smaller), same_(a == b),
          threads_(threads), index_{TableIndex(a, b), TableIndex(b, a)} {
        for (int t = 0; t < tables(); ++t) {
            const int mover = index_[t].mover(), other = index_[t].other();
            // Captures by the player to move lead to other - 1 against mover.
            if (other - 1 >= min_pieces && !smaller.has(other - 1, mover))
                throw TableError("the table " + table_file_name(other - 1, mover) +
                                 " is needed first");
            values_[t].assign(index_[t].size(), draw_byte);
            counters_[t].assign(index_[t].size(), 0);
            pending_[t].assign(index_[t].size(), draw_byte);
        }
    }

    PairResult run() {
        const auto start = std::chrono::steady_clock::now();
        PairResult result;
        std::atomic<std::uint64_t> positions{0};
        for (int t = 0; t < tables(); ++t)
            parallel_for(index_[t].size(), threads_, [&](std::uint64_t begin, std::uint64_t end) {
                std::uint64_t n = 0;
                for (std::uint64_t i = begin; i < end; ++i) n += initialise(t, i);
                positions += n;
            });
        int level = 1;
        for (;; ++level) {
            if (level > max_distance || too_long_)
                throw TableError("a distance of more than " + std::to_string(max_distance) +
                                 " plies does not fit the value encoding");
            std::atomic<std::uint64_t> changed{0};
            const Byte now = end_byte(level), previous = end_byte(level - 1);
            for (int t = 0; t < tables(); ++t)
                parallel_for(index_[t].size(), threads_,
                             [&](std::uint64_t begin, std::uint64_t end) {
                                 std::uint64_t n = 0;
                                 for (std::uint64_t i = begin; i < end; ++i)
                                     if (values_[t][i] == draw_byte && pending_[t][i] == now) {
                                         values_[t][i] = now;
                                         ++n;
                                     }
                                 changed += n;
                             });
            for (int t = 0; t < tables(); ++t)
                parallel_for(index_[t].size(), threads_,
                             [&](std::uint64_t begin, std::uint64_t end) {
                                 std::uint64_t n = 0;
                                 for (std::uint64_t i = begin; i < end; ++i)
                                     if (load(values_[t][i]) == previous) {
                                         propagate(t, i, level);
                                         ++n;
                                     }
                                 changed += n;
                             });
            if (changed == 0 && level > last_pending_.load()) break;
        }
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

    struct Captures {
        int fastest_win = 0; // 0: no capture wins
        bool draw = false;
        int slowest_loss = -1; // distance of a loss through the slowest capture
    };

    Captures captures(Bitboard mine, Bitboard theirs) const {
        Captures c;
        for_each_move(mine, theirs, [&](bool capture, Bitboard moved, Bitboard left) {
            if (!capture) return;
            const Value v =
                std::popcount(left) == 2 ? Value::win(1) : smaller_.probe(left, moved)->before();
            if (v.kind == Value::Win && (c.fastest_win == 0 || v.distance < c.fastest_win))
                c.fastest_win = v.distance;
            if (v.kind == Value::Draw) c.draw = true;
            if (v.kind == Value::Loss) c.slowest_loss = std::max(c.slowest_loss, v.distance);
        });
        return c;
    }

    void schedule(int t, std::uint64_t i, int distance) {
        if (distance > max_distance) {
            too_long_ = true;
            return;
        }
        store(pending_[t][i], end_byte(distance));
        int seen = last_pending_.load();
        while (distance > seen && !last_pending_.compare_exchange_weak(seen, distance)) {}
    }

    // Sets up position i of table t: counts its distinct successors in the
    // pair and schedules what its captures decide. Returns 1 for a position.
    std::uint64_t initialise(int t, std::uint64_t i) {
        if (!index_[t].canonical(i)) {
            values_[t][i] = unused_byte;
            return 0;
        }
        Bitboard mine, theirs;
        index_[t].position(i, mine, theirs);
        const TableIndex& next = index_[partner(t)];
        std::uint64_t successors[max_successors];
        int n = 0;
        bool any_capture = false;
        // Moves without capture leave the opponent's set, the next mover's, as it is.
        const TableIndex::MoverSet next_mover = next.mover_set(theirs);
        const int moves = for_each_move(mine, theirs, [&](bool capture, Bitboard moved, Bitboard) {
            if (capture)
                any_capture = true;
            else
                successors[n++] = next.index(next_mover, moved);
        });
        if (moves == 0) {
            values_[t][i] = end_byte(0); // stuck with four pieces or more
            return 1;
        }
        n = unique_sorted(successors, n);
        counters_[t][i] = static_cast<Byte>(n);
        if (!any_capture) return 1;
        const Captures c = captures(mine, theirs);
        if (c.fastest_win)
            schedule(t, i, c.fastest_win);
        else if (n == 0 && !c.draw)
            schedule(t, i, c.slowest_loss);
        return 1;
    }

    // Position i of table t was decided at level - 1: passes that on to its
    // predecessors in the partner table, whose player moved without capture.
    void propagate(int t, std::uint64_t i, int level) {
        Bitboard mine, theirs;
        index_[t].position(i, mine, theirs);
        const int u = partner(t);
        const TableIndex& before = index_[u];
        const Bitboard free = all_places & ~(mine | theirs);
        const bool flying = std::popcount(theirs) == 3;
        std::uint64_t list[max_successors * 2];
        int n = 0;
        for (Bitboard pieces = theirs; pieces; pieces &= pieces - 1) {
            const int to = std::countr_zero(pieces);
            const Bitboard from_places = flying ? free : neighbour_table[to] & free;
            for (Bitboard f = from_places; f; f &= f - 1)
                list[n++] = before.index((theirs & ~engine::bit(to)) | (f & -f), mine);
        }
        n = unique_sorted(list, n);
        const bool lost_here = (level - 1) % 2 == 0;
        for (int k = 0; k < n; ++k) {
            Byte& value = values_[u][list[k]];
            if (lost_here) {
                Byte expected = draw_byte;
                std::atomic_ref<Byte>(value).compare_exchange_strong(expected, end_byte(level),
                                                                     std::memory_order_relaxed);
                continue;
            }
            if (load(value) != draw_byte) continue;
            if (std::atomic_ref<Byte>(counters_[u][list[k]])
                    .fetch_sub(1, std::memory_order_relaxed) != 1)
                continue;
            // Every move in the pair loses: what the captures give decides.
            Bitboard p_mine, p_theirs;
            before.position(list[k], p_mine, p_theirs);
            const Captures c = captures(p_mine, p_theirs);
            if (c.fastest_win || c.draw) continue;
            const int distance = std::max(level, c.slowest_loss);
            if (distance == level) {
                Byte expected = draw_byte;
                std::atomic_ref<Byte>(value).compare_exchange_strong(expected, end_byte(level),
                                                                     std::memory_order_relaxed);
            } else {
                schedule(u, list[k], distance);
            }
        }
    }

    const TableSet& smaller_;
    bool same_;
    int threads_;
    TableIndex index_[2];
    std::vector<Byte> values_[2], counters_[2], pending_[2];
    std::atomic<int> last_pending_{0};
    std::atomic<bool> too_long_{false};
};

} // namespace

PairResult generate_pair(const TableSet& smaller, int a, int b, int threads) {
    Pair pair(smaller, a, b, std::max(1, threads));
    return pair.run();
}

std::uint64_t check_table(const TableSet& smaller, int mover, int other,
                          const std::vector<Byte>& values, const std::vector<Byte>& partner,
                          int threads) {
    const TableIndex index(mover, other), next(other, mover);
    if (values.size() != index.size() || partner.size() != next.size())
        throw TableError("the table " + table_file_name(mover, other) + " has the wrong size");
    if (other - 1 >= min_pieces && !smaller.has(other - 1, mover))
        throw TableError("the table " + table_file_name(other - 1, mover) + " is needed first");
    std::atomic<std::uint64_t> wrong{0};
    parallel_for(index.size(), std::max(1, threads), [&](std::uint64_t begin, std::uint64_t end) {
        std::uint64_t n = 0;
        for (std::uint64_t i = begin; i < end; ++i) {
            if (!index.canonical(i)) {
                n += values[i] != unused_byte;
                continue;
            }
            Bitboard mine, theirs;
            index.position(i, mine, theirs);
            const TableIndex::MoverSet next_mover = next.mover_set(theirs);
            const Value best = best_of_successors(mine, theirs, [&](Bitboard m, Bitboard t) {
                // Without a capture the next mover's set is `theirs`.
                if (std::popcount(m) == other) return decode(partner[next.index(next_mover, t)]);
                return *smaller.probe(m, t);
            });
            n += values[i] != encode(best);
        }
        wrong += n;
    });
    return wrong;
}

TableCounts count_values(const std::vector<Byte>& values) {
    TableCounts c;
    for (const Byte b : values) {
        if (b == unused_byte) continue;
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
