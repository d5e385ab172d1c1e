// Iterative deepening alpha-beta search with principal variation search, a
// transposition table, killer and history move ordering and a capture-only
// quiescence search, under a depth and a time limit. Searches that manage
// their time run on several threads (lazy SMP): helpers search the same root
// with the table shared, the calling thread keeps the time and the answer.
#pragma once

#include "Evaluation.h"
#include "FittedWeights.h"
#include "MoveGeneration.h"
#include "Position.h"
#include "Table.h"
#include "TableSet.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace morris::engine {

inline constexpr int win_score = 30000;
inline constexpr int max_ply = 128;
inline constexpr int mate_bound = win_score - max_ply; // scores beyond are forced ends
// Positions the endgame tables call drawn score within this of 0.
inline constexpr int draw_band = 50;

struct SearchLimits {
    int depth = 0;          // deepest iteration; 0 for no limit but time
    int time_ms = 0;        // 0 for no time limit
    int noise = 0;          // spread of the random offset added to each root move's score
    std::uint32_t seed = 0; // seeds that offset
    // The top level's way: a forced move at once, else the whole of time_ms
    // unless a forced win is found, the table of earlier calls kept and every
    // thread of set_threads() at work. Without it a run starts afresh on one
    // thread, so that a fixed depth repeats its answer.
    bool manage_time = false;
    // With manage_time: think to the end of time_ms even with a forced move
    // or a forced win, as the benchmarks measure.
    bool whole_budget = false;
    // Off only to compare the search with plain alpha-beta in the tests.
    bool table = true;
    bool reductions = true;
};

struct SearchResult {
    Move best = Move::none();
    int score = 0;
    int depth = 0; // deepest completed iteration
    std::uint64_t nodes = 0;
    int elapsed_ms = 0;
};

class Search {
public:
    using Progress = std::function<void(const SearchResult&)>;

    // `table_bits`: the transposition table has 2^table_bits entries of 16 bytes.
    explicit Search(int table_bits = 20);
    ~Search();
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;

    void set_weights(const PhaseWeights& w) { weights_ = w; }

    // Endgame tables to probe below the root, or none; the set must outlive
    // the searches.
    void set_tables(const tables::TableSet* set) { tables_ = set; }

    // The threads of a run that manages its time; 0 for one per core.
    void set_threads(int threads);
    int threads() const { return threads_; }

    // Makes a run() in progress on another thread answer now. Safe from any
    // thread; a stop with no run in progress is forgotten by the next run.
    void stop() { shared_->stop.store(true, std::memory_order_relaxed); }

    // Empties the table, for a new game.
    void forget();

    // Searches `root`, reached with `history`; the result's move is none only
    // when the player to move has no move that the module would accept.
    SearchResult run(const Position& root, const History& history, const SearchLimits& limits,
                     const Progress& progress = {});

private:
    struct RootMove {
        Move move;
        int score;
        int order;
    };
    struct Shared {
        explicit Shared(int bits) : table(bits) {}
        TranspositionTable table;
        std::atomic<bool> stop{false};
        std::uint16_t generation = 0; // entries of other generations read as empty
    };

    Search(Shared& shared, int id); // a helper

    void prepare(const History& history);
    int iterate(const Position& root, std::vector<RootMove>& moves, int depth, bool exact_root);
    void help(const Position& root, std::vector<RootMove> moves, int max_depth);
    int search(const Position& p, int depth, int alpha, int beta, int ply);
    int quiesce(const Position& p, int alpha, int beta, int ply, int left);
    bool root_is_table_draw(const Position& root) const;
    void order(const Position& p, MoveList& list, Move first, int ply, int* keys) const;
    bool out_of_time();
    void report();
    std::uint64_t count_node() {
        const std::uint64_t n = nodes_.load(std::memory_order_relaxed) + 1;
        nodes_.store(n, std::memory_order_relaxed);
        return n;
    }
    std::uint64_t total_nodes() const;

    std::unique_ptr<Shared> own_; // the calling thread's search owns what is shared
    Shared* shared_;
    int id_ = 0; // 0 for the calling thread's search
    int threads_ = 1;
    std::vector<std::unique_ptr<Search>> helpers_;
    PhaseWeights weights_ = engine_weights;
    const tables::TableSet* tables_ = nullptr;

    History history_;
    Move killers_[max_ply][2]{};
    int quiet_history_[2][place_count + 1][place_count]{};

    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point deadline_;
    std::chrono::steady_clock::time_point next_report_;
    bool timed_ = false;
    bool stopped_ = false;
    bool use_table_ = true;
    bool reduce_ = true;
    bool root_drawn_ = false; // the tables call the root drawn
    std::atomic<std::uint64_t> nodes_{0};
    SearchResult current_;
    const Progress* progress_ = nullptr;
};

} // namespace morris::engine
