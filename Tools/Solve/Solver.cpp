#include "Solver.h"

#include "MoveGeneration.h"
#include "RootMove.h"
#include "Symmetry.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace morris::solve {

namespace {

using engine::Move;
using engine::Position;
using tables::Value;

// Scores for the player to move, counted from the root: an end P plies
// after the root is worth M - P to its winner. The placing phase cannot
// repeat a position, and every position in it lies a fixed number of plies
// from the root (the placements made), so a score stored for a position
// holds wherever the search meets it. In the first tests only the kind
// counts: every win is M.
constexpr int mate = 30000;
constexpr int infinity = 32000;

int win_score(int plies, bool exact) {
    if (plies >= mate - 1) throw std::runtime_error("a distance beyond what the search counts");
    return exact ? mate - plies : mate;
}

Value value_of(int score) {
    if (score == 0) return Value::draw();
    return score > 0 ? Value::win(mate - score) : Value::loss(mate + score);
}

// Thrown through the search: the budget ran out, or another thread has
// finished the search.
struct Stop {};

// The fewest pieces left to place where the children are looked up in the
// table before the search.
constexpr int etc_depth = 3;
struct Finished {};

// One position's bounds, with its best move in the canonical frame.
struct Entry {
    std::uint64_t key = 0; // 0: empty
    std::int16_t lower = -infinity, upper = infinity;
    std::uint16_t move = 0;
    std::uint8_t depth = 0; // pieces left to place: the larger, the more work below
    std::uint8_t unused = 0;
};
static_assert(sizeof(Entry) == 16);

struct Bucket {
    Entry entries[4];
};

// Shared by the threads: each bucket is read and written under one of a
// set of locks, so that an entry is never seen half written.
class TranspositionTable {
public:
    // The largest power of two of buckets that fits in `bytes`.
    explicit TranspositionTable(std::size_t bytes)
        : buckets_(std::bit_floor(std::max<std::size_t>(1, bytes / sizeof(Bucket)))),
          shift_(64 - std::countr_zero(buckets_.size())) {}

    std::optional<Entry> find(std::uint64_t key) {
        const std::size_t i = bucket(key);
        const std::lock_guard lock(locks_[i % lock_count]);
        for (const Entry& e : buckets_[i].entries)
            if (e.key == key) return e;
        return std::nullopt;
    }

    void store(std::uint64_t key, int lower, int upper, std::uint16_t move, int depth) {
        const std::size_t i = bucket(key);
        const std::lock_guard lock(locks_[i % lock_count]);
        Bucket& b = buckets_[i];
        Entry* slot = nullptr;
        for (Entry& e : b.entries)
            if (e.key == key) {
                lower = std::max<int>(lower, e.lower);
                upper = std::min<int>(upper, e.upper);
                if (move == 0) move = e.move;
                slot = &e;
                break;
            }
        if (!slot) {
            slot = &b.entries[0];
            for (Entry& e : b.entries)
                if (e.key == 0 || e.depth < slot->depth) {
                    slot = &e;
                    if (e.key == 0) break;
                }
            if (slot->key == 0) used_.fetch_add(1, std::memory_order_relaxed);
        }
        *slot = {key,  static_cast<std::int16_t>(lower), static_cast<std::int16_t>(upper),
                 move, static_cast<std::uint8_t>(depth), 0};
    }

    // Turns the bounds of the first tests (every win M) into bounds on exact
    // scores: a win is worth more than a draw, a loss less. No search runs.
    void to_exact() {
        for (Bucket& b : buckets_)
            for (Entry& e : b.entries) {
                if (e.key == 0) continue;
                e.lower = static_cast<std::int16_t>(e.lower == mate ? 1
                                                    : e.lower == 0  ? 0
                                                                    : -infinity);
                e.upper = static_cast<std::int16_t>(e.upper == -mate ? -1
                                                    : e.upper == 0   ? 0
                                                                     : infinity);
            }
    }

    void clear() {
        std::fill(buckets_.begin(), buckets_.end(), Bucket{});
        used_ = 0;
    }

    std::uint64_t entries() const { return buckets_.size() * 4; }
    std::uint64_t used() const { return used_.load(std::memory_order_relaxed); }

private:
    static constexpr std::size_t lock_count = 4096;

    std::size_t bucket(std::uint64_t key) const {
        std::uint64_t z = (key ^ key >> 31) * 0x9E3779B97F4A7C15ull;
        z ^= z >> 29;
        return shift_ == 64 ? 0 : static_cast<std::size_t>(z >> shift_);
    }

    std::vector<Bucket> buckets_;
    int shift_;
    std::atomic<std::uint64_t> used_{0};
    std::mutex locks_[lock_count];
};

// The places of `mine` that are two of a mill whose third place is free.
Bitboard open_twos(Bitboard mine, Bitboard free) {
    Bitboard thirds = 0;
    for (Bitboard m : mills)
        if (std::popcount(mine & m) == 2 && (m & free)) thirds |= m & free;
    return thirds;
}

} // namespace

bool playable(const Position& p) { return p.pieces(0) >= 3 && p.pieces(1) >= 3; }

struct Solver::Impl {
    const tables::TableSet& set;
    SolveOptions options;
    TranspositionTable table;
    int threads;
    bool exact = false; // changed between searches only
    std::chrono::steady_clock::time_point start, last_progress;
    std::string phase;
    int root_moves = 0;
    std::atomic<std::uint64_t> nodes{0}, probes{0}; // added up by the workers
    std::atomic<int> root_done{0};
    std::atomic<bool> finished{false};
    // Each thread's counts of the moves that cut off, kept from one search
    // to the next.
    using Cutoffs = std::array<std::array<std::int64_t, place_count + 1>, 2>;
    std::vector<Cutoffs> cutoffs;
    // Places through the symmetries, both ways.
    std::uint8_t forward[tables::symmetry_count][place_count + 1]{};
    std::uint8_t backward[tables::symmetry_count][place_count + 1]{};

    Impl(const tables::TableSet& s, SolveOptions o)
        : set(s), options(std::move(o)), table(options.table_bytes),
          threads(std::max(1, options.threads)), cutoffs(static_cast<std::size_t>(threads)) {
        const tables::Symmetries& symmetries = tables::symmetries();
        for (int s = 0; s < tables::symmetry_count; ++s) {
            forward[s][engine::no_place] = backward[s][engine::no_place] = engine::no_place;
            for (int p = 0; p < place_count; ++p) {
                const int q = std::countr_zero(symmetries.apply(s, engine::bit(p)));
                forward[s][p] = static_cast<std::uint8_t>(q);
                backward[s][q] = static_cast<std::uint8_t>(p);
            }
        }
    }

    double elapsed() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    void report_progress() {
        const double t = elapsed();
        const std::uint64_t n = nodes.load(std::memory_order_relaxed);
        char line[256];
        std::snprintf(line, sizeof line,
                      "%8.0f s  %s: root move %d of %d done, %llu nodes (%.2f M/s), %llu "
                      "probes, transposition table %.1f %% used",
                      t, phase.c_str(), root_done.load(), root_moves,
                      static_cast<unsigned long long>(n), static_cast<double>(n) / t / 1e6,
                      static_cast<unsigned long long>(probes.load(std::memory_order_relaxed)),
                      100.0 * static_cast<double>(table.used()) /
                          static_cast<double>(table.entries()));
        options.progress(line);
    }

    // The least image of the position under the symmetries, with the
    // counts and the side, and the symmetry that gives it.
    std::uint64_t canonical(const Position& p, int& symmetry) const {
        const tables::Symmetries& symmetries = tables::symmetries();
        std::uint64_t best = ~std::uint64_t{0};
        for (int s = 0; s < tables::symmetry_count; ++s) {
            const std::uint64_t k = std::uint64_t{symmetries.apply(s, p.board[0])} << 24 |
                                    symmetries.apply(s, p.board[1]);
            if (k < best) {
                best = k;
                symmetry = s;
            }
        }
        return best | std::uint64_t(p.unplaced[0]) << 48 | std::uint64_t(p.unplaced[1]) << 52 |
               std::uint64_t(p.side) << 56 | std::uint64_t{1} << 63;
    }

    std::uint16_t to_canonical(Move m, int s) const {
        if (m.is_none()) return 0;
        return Move{forward[s][m.from], forward[s][m.to], forward[s][m.remove]}.packed();
    }
    Move from_canonical(std::uint16_t packed, int s) const {
        if (packed == 0) return Move::none();
        const Move m = Move::unpack(packed);
        return {backward[s][m.from], backward[s][m.to], backward[s][m.remove]};
    }

    // The tables' value of a position with nothing left to place.
    Value probe(const Position& p) const {
        const Bitboard mine = p.board[p.side], theirs = p.board[p.side ^ 1];
        const int a = std::popcount(mine), b = std::popcount(theirs);
        const tables::TableSet* held = options.held;
        const auto v =
            held && held->has(a, b) ? held->probe(mine, theirs) : set.probe(mine, theirs);
        if (!v)
            throw MissingTable("the end of placing needs the table " + std::to_string(a) + "v" +
                               std::to_string(b) + ", which the set does not serve");
        return *v;
    }

    struct Worker;
    int run(const Position& root, int alpha, int beta, const char* name);

    // The tables' moves from a position with nothing left to place, to the
    // end of a decided game.
    void moving_line(Position p, std::vector<Move>& line) const {
        engine::History history;
        history.after(p, Move{0, 1, engine::no_place}); // the board as seen once
        for (int plies = 0; plies < 4 * tables::max_distance; ++plies) {
            const auto choice = tables::table_move(set, p, history);
            if (!choice || choice->value.kind == Value::Draw) return;
            line.push_back(choice->move);
            p = engine::play(p, choice->move);
            if (history.after(p, choice->move) != engine::Outcome::Continue) return;
        }
    }
};

// One thread's search. The threads share the transposition table and
// nothing else; all but the first take the moves near the root in another
// order, so that they work on different parts of the tree.
struct Solver::Impl::Worker {
    Impl& shared;
    int id;
    std::uint64_t nodes = 0, reported = 0, probes = 0, probes_reported = 0;
    Cutoffs& history;

    Worker(Impl& s, int i) : shared(s), id(i), history(s.cutoffs[static_cast<std::size_t>(i)]) {}

    // Adds this thread's counts to the shared ones; checks the budget and
    // whether another thread has finished.
    void check() {
        shared.nodes.fetch_add(nodes - reported, std::memory_order_relaxed);
        shared.probes.fetch_add(probes - probes_reported, std::memory_order_relaxed);
        reported = nodes;
        probes_reported = probes;
        if (shared.finished.load(std::memory_order_relaxed)) throw Finished{};
        const SolveOptions& o = shared.options;
        if (o.node_limit && shared.nodes.load(std::memory_order_relaxed) >= o.node_limit)
            throw Stop{};
        if (o.seconds_limit > 0 && shared.elapsed() >= o.seconds_limit) throw Stop{};
        if (id == 0 && o.progress &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - shared.last_progress)
                    .count() >= o.progress_seconds) {
            shared.last_progress = std::chrono::steady_clock::now();
            shared.report_progress();
        }
    }

    int leaf(const Position& p, int ply) {
        ++probes;
        const Value v = shared.probe(p);
        if (v.kind == Value::Draw) return 0;
        const int s = win_score(ply + v.distance, shared.exact);
        return v.kind == Value::Win ? s : -s;
    }

    // A move and its place in the order; the position after it is made
    // again when searched (cheaper than keeping it for moves cut off).
    struct Child {
        Move move;
        std::int64_t order;
    };

    // The order of a move among its siblings: mills first, then blocking the
    // opponent's open two, then opening twos, then what cut off before.
    std::int64_t order(const Position& p, Move m, Bitboard their_thirds) const {
        const int s = p.side;
        std::int64_t bonus = 0;
        if (m.is_capture())
            bonus = 8 + ((engine::bit(m.remove) &
                          open_twos(p.board[s ^ 1] & ~engine::bit(m.remove), p.empty())) != 0);
        else if (their_thirds & engine::bit(m.to))
            bonus = 4;
        const Bitboard mine =
            (m.from == engine::no_place ? p.board[s] : p.board[s] & ~engine::bit(m.from)) |
            engine::bit(m.to);
        Bitboard free = p.empty() & ~engine::bit(m.to);
        if (m.from != engine::no_place) free |= engine::bit(m.from);
        bonus += std::popcount(open_twos(mine, free) & ~open_twos(p.board[s], p.empty()));
        return bonus << 40 | std::min<std::int64_t>(history[s][m.to], (std::int64_t{1} << 40) - 1);
    }

    int search(const Position& p, int ply, int alpha, int beta) {
        ++nodes;
        if ((nodes & 4095) == 0 || (shared.options.node_limit && shared.threads == 1 &&
                                    nodes == shared.options.node_limit))
            check();
        const bool exact = shared.exact;
        if (p.all_placed()) return leaf(p, ply);
        int symmetry = 0;
        const std::uint64_t key = shared.canonical(p, symmetry);
        Move first = Move::none();
        if (const std::optional<Entry> e = shared.table.find(key)) {
            if (e->lower >= beta) return e->lower;
            if (e->upper <= alpha) return e->upper;
            if (e->lower == e->upper) return e->lower;
            alpha = std::max<int>(alpha, e->lower);
            beta = std::min<int>(beta, e->upper);
            first = shared.from_canonical(e->move, symmetry);
        }
        const int depth = p.unplaced[0] + p.unplaced[1];

        engine::MoveList list;
        engine::generate(p, list);
        // On the stack: the search allocates nothing per node.
        Child children[engine::max_moves];
        int count = 0;
        const Bitboard their_thirds = open_twos(p.board[p.side ^ 1], p.empty());
        for (const Move m : list) {
            const Position n = engine::play(p, m);
            const engine::Outcome o = engine::outcome_before_history(n);
            if (o == engine::Outcome::Won) {
                // Nothing beats ending the game now.
                const int s = win_score(ply + 1, exact);
                shared.table.store(key, s, s, shared.to_canonical(m, symmetry), depth);
                return s;
            }
            if (o == engine::Outcome::Broken) continue;
            // The move's number breaks ties: the order is the same on every run.
            children[count] = {m, m == first ? INT64_MAX
                                             : order(p, m, their_thirds) << 10 | (1023 - count)};
            ++count;
        }
        if (count == 0) return -win_score(ply, exact); // blocked: lost now
        // A child that the table already shows bad enough for the opponent
        // cuts off before any search, where the subtrees are large.
        if (depth >= etc_depth)
            for (int i = 0; i < count; ++i) {
                const Position n = engine::play(p, children[i].move);
                if (n.all_placed()) continue;
                int s = 0;
                const std::optional<Entry> e = shared.table.find(shared.canonical(n, s));
                if (e && -e->upper >= beta) {
                    shared.table.store(key, -e->upper, infinity,
                                       shared.to_canonical(children[i].move, symmetry), depth);
                    return -e->upper;
                }
            }
        std::sort(children, children + count,
                  [](const Child& a, const Child& b) { return a.order > b.order; });
        // The other threads start elsewhere among the moves near the root.
        if (id > 0 && ply >= 1 && ply <= 3 && count > 2) {
            const int from = first.is_none() ? 0 : 1;
            std::rotate(children + from, children + from + (id * (count - from)) / shared.threads,
                        children + count);
        }

        int best = -infinity;
        Move best_move = Move::none();
        int a = alpha;
        for (int i = 0; i < count; ++i) {
            const int v = -search(engine::play(p, children[i].move), ply + 1, -beta, -a);
            if (ply == 0 && id == 0) shared.root_done = i + 1;
            if (v > best) {
                best = v;
                best_move = children[i].move;
                if (v > a) a = v;
                if (a >= beta) {
                    history[p.side][best_move.to] += std::int64_t{depth} * depth;
                    break;
                }
            }
        }
        const int lower = best > alpha ? best : -infinity;
        const int upper = best < beta ? best : infinity;
        shared.table.store(key, lower, upper, shared.to_canonical(best_move, symmetry), depth);
        return best;
    }

    // Follows moves that keep the root's value down to the end of placing:
    // its exact score when `by_score`, else only its kind (tested with null
    // windows, which hold under either scoring).
    void placing_line(Position p, int target, bool by_score, std::vector<Move>& line) {
        int ply = 0;
        while (!p.all_placed()) {
            engine::MoveList list;
            engine::generate(p, list);
            bool found = false;
            for (const Move m : list) {
                const Position n = engine::play(p, m);
                const engine::Outcome o = engine::outcome_before_history(n);
                if (o == engine::Outcome::Broken) continue;
                bool keeps = false;
                if (o == engine::Outcome::Won)
                    keeps = by_score ? win_score(ply + 1, shared.exact) == target : target > 0;
                else if (by_score)
                    keeps = -search(n, ply + 1, -target - 1, -target + 1) == target;
                else if (target > 0)
                    keeps = search(n, ply + 1, -1, 0) < 0;
                else if (target == 0)
                    keeps = search(n, ply + 1, 0, 1) <= 0;
                else
                    keeps = true;
                if (!keeps) continue;
                line.push_back(m);
                if (o == engine::Outcome::Won) return;
                p = n;
                target = -target;
                found = true;
                break;
            }
            if (!found) return; // a blocked player: the line ends here
            ++ply;
        }
        shared.moving_line(p, line);
    }

    void flush() {
        shared.nodes.fetch_add(nodes - reported, std::memory_order_relaxed);
        shared.probes.fetch_add(probes - probes_reported, std::memory_order_relaxed);
        reported = nodes;
        probes_reported = probes;
    }
};

// The search of the root on every thread; the first to finish gives the
// score (any thread's is exact: the table holds only proven bounds).
int Solver::Impl::run(const Position& root, int alpha, int beta, const char* name) {
    phase = name;
    root_done = 0;
    engine::MoveList list;
    engine::generate(root, list);
    root_moves = list.size;
    finished = false;
    if (threads == 1) {
        Worker w(*this, 0);
        try {
            const int v = w.search(root, 0, alpha, beta);
            w.flush();
            return v;
        } catch (...) {
            w.flush();
            throw;
        }
    }
    std::mutex lock;
    std::optional<int> result;
    std::exception_ptr error;
    bool stopped = false;
    std::vector<std::thread> pool;
    for (int id = 0; id < threads; ++id)
        pool.emplace_back([&, id] {
            Worker w(*this, id);
            try {
                const int v = w.search(root, 0, alpha, beta);
                const std::lock_guard guard(lock);
                if (!result) result = v;
            } catch (const Finished&) {
            } catch (const Stop&) {
                const std::lock_guard guard(lock);
                stopped = true;
            } catch (...) {
                const std::lock_guard guard(lock);
                if (!error) error = std::current_exception();
            }
            finished = true;
            w.flush();
        });
    for (std::thread& t : pool) t.join();
    if (result) return *result;
    if (error) std::rethrow_exception(error);
    throw Stop{};
}

Solver::Solver(const tables::TableSet& set, SolveOptions options)
    : impl_(std::make_unique<Impl>(set, std::move(options))) {}

Solver::~Solver() = default;

SolveResult Solver::solve(const Position& root) {
    Impl& s = *impl_;
    // Scores count from the root, and the first tests count every win
    // alike: nothing stored for another root holds.
    if (s.table.used() > 0) s.table.clear();
    s.start = s.last_progress = std::chrono::steady_clock::now();
    s.nodes = 0;
    s.probes = 0;
    s.exact = false;
    SolveResult r;
    auto finish = [&] {
        r.nodes = s.nodes;
        r.probes = s.probes;
        r.seconds = s.elapsed();
        r.table_entries = s.table.entries();
        r.table_used = s.table.used();
        return r;
    };
    if (root.all_placed()) {
        s.nodes = 1;
        s.probes = 1;
        r.value = s.probe(root);
        r.distance_known = true;
        s.moving_line(root, r.line);
        return finish();
    }
    int score = 0;
    try {
        // Is it at least a draw? Then is it a win?
        if (s.run(root, -1, 0, "at least a draw") < 0)
            score = -mate;
        else
            score = s.run(root, 0, 1, "a win") > 0 ? mate : 0;
    } catch (const Stop&) {
        r.nodes_value = s.nodes;
        return finish();
    }
    r.nodes_value = s.nodes;
    r.value = value_of(score);
    r.distance_known = score == 0;
    if (score != 0 && s.options.distance) {
        s.table.to_exact();
        s.exact = true;
        try {
            score = score > 0 ? s.run(root, 0, mate, "distance of the win")
                              : s.run(root, -mate, 0, "distance of the loss");
            r.value = value_of(score);
            r.distance_known = true;
        } catch (const Stop&) {
            // The exact bounds stored so far still tell the kinds apart.
            score = score > 0 ? mate : -mate;
        }
        r.nodes_distance = s.nodes - r.nodes_value;
    }
    Impl::Worker line(s, 0);
    s.finished = false;
    try {
        line.placing_line(root, score, s.exact && r.distance_known, r.line);
    } catch (const Stop&) {
        // The line as far as the budget went.
    }
    line.flush();
    return finish();
}

} // namespace morris::solve
