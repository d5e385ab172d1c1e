// Iterative deepening alpha-beta search with principal variation search, a
// transposition table, killer and history move ordering and a capture-only
// quiescence search, under a depth and a time limit.
#pragma once

#include "Evaluation.h"
#include "MoveGeneration.h"
#include "Position.h"
#include "TableSet.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace morris::engine {

inline constexpr int win_score = 30000;
inline constexpr int max_ply = 128;
inline constexpr int mate_bound = win_score - max_ply; // scores beyond are forced ends

struct SearchLimits {
    int depth = 0;          // deepest iteration; 0 for no limit but time
    int time_ms = 0;        // 0 for no time limit
    int noise = 0;          // spread of the random offset added to each root move's score
    std::uint32_t seed = 0; // seeds that offset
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

    void set_weights(const Weights& w) { weights_ = w; }

    // Endgame tables to probe below the root, or none; the set must outlive
    // the searches.
    void set_tables(const tables::TableSet* set) { tables_ = set; }

    // Searches `root`, reached with `history`; the result's move is none only
    // when the player to move has no move that the module would accept.
    SearchResult run(const Position& root, const History& history, const SearchLimits& limits,
                     const Progress& progress = {});

private:
    struct Entry {
        std::uint64_t key;
        std::int16_t score;
        std::uint16_t move;
        std::int8_t depth;
        std::uint8_t bound;
        std::uint16_t generation;
    };
    enum Bound : std::uint8_t { Upper = 1, Lower = 2, Exact = 3 };

    int search(const Position& p, int depth, int alpha, int beta, int ply);
    int quiesce(const Position& p, int alpha, int beta, int ply, int left);
    void order(const Position& p, MoveList& list, Move first, int ply, int* keys) const;
    bool out_of_time();
    void report();

    std::vector<Entry> table_;
    std::uint64_t mask_;
    std::uint16_t generation_ = 0;
    Weights weights_ = default_weights;
    const tables::TableSet* tables_ = nullptr;

    History history_;
    Move killers_[max_ply][2];
    int quiet_history_[2][place_count + 1][place_count];

    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point deadline_;
    std::chrono::steady_clock::time_point next_report_;
    bool timed_ = false;
    bool stopped_ = false;
    std::uint64_t nodes_ = 0;
    SearchResult current_;
    const Progress* progress_ = nullptr;
};

} // namespace morris::engine
