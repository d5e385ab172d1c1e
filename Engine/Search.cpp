#include "Search.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace morris::engine {

namespace {

constexpr int infinity = win_score + 1;
constexpr int quiescence_plies = 4;
constexpr int late_move = 4; // moves before this one are searched to full depth

// A position the tables call drawn, judged by the evaluation for the
// player to move, inside a band around 0 that a real advantage outside the
// tables still beats: among draws, the one where the opponent has the most
// ways to go wrong.
int drawn_score(const Position& p, const PhaseWeights& w) {
    return std::clamp(evaluate(p, w) / 4, -(draw_band - 1), draw_band - 1);
}

// Mate scores are stored relative to the node, not to the root.
int to_table(int score, int ply) {
    return score >= mate_bound ? score + ply : score <= -mate_bound ? score - ply : score;
}
int from_table(int score, int ply) {
    return score >= mate_bound ? score - ply : score <= -mate_bound ? score + ply : score;
}

std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The random offset of a root move for the weak levels: fixed for a seed, a
// position and a move, so that a search at a fixed depth repeats itself.
int root_noise(const SearchLimits& limits, const Position& p, Move m) {
    if (limits.noise <= 0) return 0;
    const std::uint64_t h =
        mix(p.key ^ mix(limits.seed + 0x51ED27ull) ^ (std::uint64_t{m.packed()} << 40));
    return static_cast<int>(h % static_cast<std::uint64_t>(2 * limits.noise + 1)) - limits.noise;
}

} // namespace

Search::Search(int table_bits) : own_(std::make_unique<Shared>(table_bits)), shared_(own_.get()) {}

Search::Search(Shared& shared, int id) : shared_(&shared), id_(id) {}

Search::~Search() = default;

void Search::set_threads(int threads) {
    threads_ =
        threads > 0 ? threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void Search::forget() {
    // A new generation makes the table look empty without clearing it.
    if (++shared_->generation == 0) {
        shared_->table.clear();
        shared_->generation = 1;
    }
}

std::uint64_t Search::total_nodes() const {
    std::uint64_t total = nodes_.load(std::memory_order_relaxed);
    for (const auto& h : helpers_) total += h->nodes_.load(std::memory_order_relaxed);
    return total;
}

bool Search::out_of_time() {
    if (shared_->stop.load(std::memory_order_relaxed)) stopped_ = true;
    if (id_ != 0) return stopped_;
    const auto now = std::chrono::steady_clock::now();
    if (timed_ && now >= deadline_) stopped_ = true;
    if (progress_ && *progress_ && now >= next_report_) report();
    return stopped_;
}

void Search::report() {
    const auto now = std::chrono::steady_clock::now();
    next_report_ = now + std::chrono::milliseconds(50);
    current_.nodes = total_nodes();
    current_.elapsed_ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count());
    (*progress_)(current_);
}

void Search::order(const Position& p, MoveList& list, Move first, int ply, int* keys) const {
    const int s = p.side;
    for (int i = 0; i < list.size; ++i) {
        const Move m = list.moves[i];
        int key;
        if (m == first) {
            key = 1 << 30;
        } else if (m.is_capture()) {
            // Prefer taking pieces that can move: they are the ones that threaten.
            key = (1 << 29) + std::popcount(neighbour_table[m.remove] & p.empty());
        } else if (m == killers_[ply][0]) {
            key = 1 << 28;
        } else if (m == killers_[ply][1]) {
            key = 1 << 27;
        } else {
            const Bitboard mine =
                (m.from == no_place ? p.board[s] : p.board[s] & ~bit(m.from)) | bit(m.to);
            // A mill closed without taking anything is hardly ever best.
            key = closes_mill(mine, m.to) ? -1 : quiet_history_[s][m.from][m.to];
        }
        keys[i] = key;
    }
}

// Moves the best-keyed of list[i..] to position i.
static void pick(MoveList& list, int* keys, int i) {
    int best = i;
    for (int j = i + 1; j < list.size; ++j)
        if (keys[j] > keys[best]) best = j;
    std::swap(list.moves[i], list.moves[best]);
    std::swap(keys[i], keys[best]);
}

int Search::quiesce(const Position& p, int alpha, int beta, int ply, int left) {
    if ((count_node() & 1023) == 0 && out_of_time()) return 0;
    if (stopped_) return 0;
    const int stand = evaluate(p, weights_);
    if (left == 0 || ply >= max_ply - 1 || stand >= beta) return stand;
    alpha = std::max(alpha, stand);

    const int s = p.side;
    const Bitboard kills = removable(p.board[s ^ 1]);
    if (!kills || !can_close_mill(p)) return stand;
    MoveList list;
    for_each_step(p, [&](int from, int to) {
        const Bitboard mine = (from == no_place ? p.board[s] : p.board[s] & ~bit(from)) | bit(to);
        if (closes_mill(mine, to))
            for (Bitboard r = kills; r; r &= r - 1) list.add(from, to, std::countr_zero(r));
    });

    int best = stand;
    for (Move m : list) {
        const Position next = play(p, m);
        const History::Mark mark = history_.mark();
        const Outcome o = history_.after(next, m);
        int score;
        if (o == Outcome::Won)
            score = win_score - ply - 1;
        else if (o == Outcome::Continue)
            score = -quiesce(next, -beta, -alpha, ply + 1, left - 1);
        else
            score = o == Outcome::Draw ? 0 : -(win_score - ply - 1);
        history_.undo(mark);
        if (stopped_) return 0;
        if (score > best) {
            best = score;
            if (score > alpha) alpha = score;
            if (score >= beta) break;
        }
    }
    return best;
}

int Search::search(const Position& p, int depth, int alpha, int beta, int ply) {
    // The parent has already tested the repetition draw, so a table value
    // holds here; wins count by distance as the search's own do. A draw is
    // searched on, every move judged by the tables, for the draw that
    // presses hardest.
    bool drawn = false;
    if (tables_ && p.all_placed())
        if (const auto v = tables_->probe(p.board[p.side], p.board[p.side ^ 1])) {
            count_node();
            if (v->kind == tables::Value::Win) return win_score - ply - v->distance;
            if (v->kind == tables::Value::Loss) return -(win_score - ply - v->distance);
            if (depth <= 0 || ply >= max_ply - 1) return drawn_score(p, weights_);
            drawn = true;
            alpha = std::max(alpha, -draw_band);
            beta = std::min(beta, draw_band);
            if (alpha >= beta) return alpha;
        }
    if (depth <= 0) return quiesce(p, alpha, beta, ply, quiescence_plies);
    if ((count_node() & 1023) == 0 && out_of_time()) return 0;
    if (stopped_) return 0;
    if (ply >= max_ply - 1) return evaluate(p, weights_);

    // No line from here can beat a faster forced end already found.
    alpha = std::max(alpha, -win_score + ply);
    beta = std::min(beta, win_score - ply - 1);
    if (alpha >= beta) return alpha;

    TableEntry entry;
    Move table_move = Move::none();
    if (use_table_ && shared_->table.probe(p.key, entry) &&
        entry.generation == shared_->generation) {
        table_move = Move::unpack(entry.move);
        if (entry.depth >= depth && beta - alpha == 1) {
            const int score = from_table(entry.score, ply);
            if ((entry.bound == Exact) || (entry.bound == Lower && score >= beta) ||
                (entry.bound == Upper && score <= alpha))
                return score;
        }
    }

    MoveList list;
    generate(p, list);
    if (list.size == 0) return -win_score + ply; // stuck: only a state text can set this up
    int keys[max_moves];
    order(p, list, table_move, ply, keys);

    const int original_alpha = alpha;
    int best = -infinity;
    Move best_move = list.moves[0];
    for (int i = 0; i < list.size; ++i) {
        pick(list, keys, i);
        const Move m = list.moves[i];
        const Position next = play(p, m);
        shared_->table.prefetch(next.key);
        const History::Mark mark = history_.mark();
        const Outcome o = history_.after(next, m);
        int score;
        if (o == Outcome::Won) {
            score = win_score - ply - 1;
        } else if (o == Outcome::Draw) {
            // The side of the root never repeats first in a drawn position:
            // playing on costs it nothing, and the opponent may still err.
            score = drawn && ply % 2 == 0 ? -draw_band : 0;
        } else if (o == Outcome::Broken) {
            score = -(win_score - ply - 1);
        } else if (i == 0) {
            score = -search(next, depth - 1, -beta, -alpha, ply + 1);
        } else {
            // Late quiet moves are looked at less deeply first: move ordering
            // puts the good ones early.
            const int reduction = reduce_ && i >= late_move && depth >= 3 && keys[i] < (1 << 27)
                                      ? 1 + (i >= 3 * late_move)
                                      : 0;
            score = -search(next, depth - 1 - reduction, -alpha - 1, -alpha, ply + 1);
            if (score > alpha && reduction)
                score = -search(next, depth - 1, -alpha - 1, -alpha, ply + 1);
            if (score > alpha && score < beta)
                score = -search(next, depth - 1, -beta, -alpha, ply + 1);
        }
        history_.undo(mark);
        if (stopped_) return 0;

        if (score > best) {
            best = score;
            best_move = m;
            if (score > alpha) alpha = score;
            if (score >= beta) {
                if (!m.is_capture()) {
                    if (!(killers_[ply][0] == m)) {
                        killers_[ply][1] = killers_[ply][0];
                        killers_[ply][0] = m;
                    }
                    int& h = quiet_history_[p.side][m.from][m.to];
                    h += depth * depth;
                    // Stay below the killers' keys.
                    if (h > (1 << 26))
                        for (auto& side : quiet_history_)
                            for (auto& from : side)
                                for (int& v : from) v /= 2;
                }
                break;
            }
        }
    }

    // Below a drawn position lie losses that a narrow window did not refute
    // exactly; the draw band bounds its value all the same.
    if (drawn) best = std::clamp(best, -draw_band, draw_band);
    entry.score = static_cast<std::int16_t>(to_table(best, ply));
    entry.move = best_move.packed();
    entry.depth = static_cast<std::int8_t>(depth);
    entry.bound = best >= beta ? Lower : best > original_alpha ? Exact : Upper;
    entry.generation = shared_->generation;
    if (use_table_) shared_->table.store(p.key, entry);
    return best;
}

bool Search::root_is_table_draw(const Position& root) const {
    if (!tables_ || !root.all_placed()) return false;
    const auto v = tables_->probe(root.board[root.side], root.board[root.side ^ 1]);
    return v && v->kind == tables::Value::Draw;
}

void Search::prepare(const History& history) {
    stopped_ = false;
    nodes_.store(0, std::memory_order_relaxed);
    history_ = history;
    std::memset(killers_, 0, sizeof killers_);
    std::memset(quiet_history_, 0, sizeof quiet_history_);
}

// Searches the root moves to `depth`, the best of the last iteration first,
// and sorts them by their new scores. Returns how many it completed: all of
// them unless stopped.
int Search::iterate(const Position& root, std::vector<RootMove>& moves, int depth,
                    bool exact_root) {
    int alpha = -infinity;
    int completed = 0;
    for (RootMove& rm : moves) {
        const Position next = play(root, rm.move);
        const History::Mark mark = history_.mark();
        const Outcome o = history_.after(next, rm.move);
        int score;
        if (o == Outcome::Won) {
            score = win_score - 1;
        } else if (o == Outcome::Draw) {
            score = root_drawn_ ? -draw_band : 0;
        } else if (exact_root || completed == 0) {
            score = -search(next, depth - 1, -infinity, exact_root ? infinity : -alpha, 1);
        } else {
            score = -search(next, depth - 1, -alpha - 1, -alpha, 1);
            if (score > alpha && !stopped_) score = -search(next, depth - 1, -infinity, -alpha, 1);
        }
        history_.undo(mark);
        if (stopped_) break;
        rm.score = score;
        ++completed;
        if (score > alpha) alpha = score;
    }
    // Moves left unsearched by a stop keep their place behind the others.
    std::stable_sort(moves.begin(), moves.begin() + completed,
                     [](const RootMove& a, const RootMove& b) { return a.score > b.score; });
    return completed;
}

// A helper's run: the same root, its moves in another order and every other
// helper a ply ahead, so that the threads part ways and fill the table with
// different lines. Its results reach the answer through the table alone.
void Search::help(const Position& root, std::vector<RootMove> moves, int max_depth) {
    if (moves.size() > 2)
        std::rotate(moves.begin() + 1,
                    moves.begin() + 1 +
                        static_cast<long>(static_cast<std::size_t>(id_) % (moves.size() - 1)),
                    moves.end());
    for (int depth = 1 + id_ % 2; depth <= max_depth && !stopped_; ++depth)
        iterate(root, moves, depth, false);
}

SearchResult Search::run(const Position& root, const History& history, const SearchLimits& limits,
                         const Progress& progress) {
    start_ = std::chrono::steady_clock::now();
    timed_ = limits.time_ms > 0;
    deadline_ = start_ + std::chrono::milliseconds(limits.time_ms);
    next_report_ = start_ + std::chrono::milliseconds(50);
    progress_ = &progress;
    current_ = SearchResult{};
    shared_->stop.store(false, std::memory_order_relaxed);
    use_table_ = limits.table;
    reduce_ = limits.reductions;
    root_drawn_ = root_is_table_draw(root);
    // A fixed depth gives the same answer every time: nothing of earlier runs counts.
    if (!limits.manage_time || shared_->generation == 0) forget();
    prepare(history);

    MoveList list;
    generate(root, list);
    std::vector<RootMove> moves;
    {
        int keys[max_moves];
        order(root, list, Move::none(), 0, keys);
        for (int i = 0; i < list.size; ++i) {
            // The module cannot judge a move of a player who has already lost.
            const History::Mark mark = history_.mark();
            const Outcome o = history_.after(play(root, list.moves[i]), list.moves[i]);
            history_.undo(mark);
            if (o != Outcome::Broken) moves.push_back({list.moves[i], -infinity, keys[i]});
        }
    }
    std::stable_sort(moves.begin(), moves.end(),
                     [](const RootMove& a, const RootMove& b) { return a.order > b.order; });
    if (moves.empty()) return current_;
    current_.best = moves[0].move;
    // Nothing to choose.
    if (limits.manage_time && !limits.whole_budget && moves.size() == 1) return current_;

    const int max_depth = limits.depth > 0 ? std::min(limits.depth, max_ply - 8) : max_ply - 8;
    const bool exact_root = limits.noise > 0; // every root score exact, for the offsets

    const std::size_t helper_count =
        limits.manage_time ? static_cast<std::size_t>(threads_ - 1) : 0;
    while (helpers_.size() < helper_count)
        helpers_.push_back(
            std::unique_ptr<Search>(new Search(*shared_, static_cast<int>(helpers_.size()) + 1)));
    std::vector<std::thread> pool;
    for (std::size_t i = 0; i < helpers_.size(); ++i) {
        Search& helper = *helpers_[i];
        helper.weights_ = weights_;
        helper.use_table_ = use_table_;
        helper.reduce_ = reduce_;
        helper.tables_ = tables_;
        helper.root_drawn_ = root_drawn_;
        helper.prepare(history);
        if (i < helper_count)
            pool.emplace_back(
                [&helper, &root, moves, max_depth] { helper.help(root, moves, max_depth); });
    }

    for (int depth = 1; depth <= max_depth; ++depth) {
        const int completed = iterate(root, moves, depth, exact_root);
        if (completed == 0) break;
        // A partial iteration searched the previous best first, so the best
        // of the moves it finished is at least as sound an answer.
        current_.best = moves[0].move;
        current_.score = moves[0].score;
        if (stopped_) break;
        current_.depth = depth;
        if (progress) report();
        // A forced win is played at once. Otherwise, a forced loss included
        // (a deeper look may find a longer defence, or a way out that the
        // reductions hid), a run on a budget goes on until the deadline cuts
        // an iteration short, whose finished part still counts (it searched
        // the previous best first). A fixed depth stops at any forced end.
        if (!exact_root && !limits.whole_budget &&
            (current_.score >= mate_bound ||
             (current_.score <= -mate_bound && !(limits.manage_time && timed_))))
            break;
    }
    shared_->stop.store(true, std::memory_order_relaxed);
    for (std::thread& t : pool) t.join();

    if (exact_root) {
        int best = -infinity * 2;
        for (const RootMove& rm : moves) {
            if (rm.score == -infinity) continue;
            const int noisy = rm.score + root_noise(limits, root, rm.move);
            if (noisy > best) {
                best = noisy;
                current_.best = rm.move;
                current_.score = rm.score;
            }
        }
    }
    current_.nodes = total_nodes();
    current_.elapsed_ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - start_)
                                               .count());
    return current_;
}

} // namespace morris::engine
