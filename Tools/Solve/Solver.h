// The exact value of a position with pieces still to place: alpha-beta over
// the placing phase on the rules of Bitboards/, the moving-phase tables at its
// leaves (the first position with nothing left to place), and a
// transposition table over the board's symmetries. A proof by search,
// independent of any table of the placing phase.
#pragma once

#include "Position.h"
#include "TableSet.h"
#include "Value.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace morris::solve {

// A leaf that the set cannot answer (a table is missing or stopped serving).
class MissingTable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct SolveOptions {
    std::size_t table_bytes = std::size_t{256} << 20; // the transposition table
    bool distance = true;                             // the distance, after the value
    int threads = 1;                                  // sharing the transposition table
    std::uint64_t node_limit = 0;                     // 0: none
    double seconds_limit = 0;                         // 0: none
    // Called about every `progress_seconds` with a line of progress.
    std::function<void(const std::string&)> progress;
    double progress_seconds = 10;
    // Tables held whole in memory, asked before the set: the leaves fall all
    // over the largest tables, where reading and unpacking a block for each
    // probe would cost most of the time.
    const tables::TableSet* held = nullptr;
};

struct SolveResult {
    // The value for the player to move, when the search finished it; the
    // distance in it counts only when `distance_known`.
    std::optional<tables::Value> value;
    bool distance_known = false;
    // A principal line: through the placing phase, then (for a decided
    // value) the tables' moves to the end. When only the value is known the
    // placing part keeps the value but is not the fastest.
    std::vector<engine::Move> line;
    std::uint64_t nodes = 0;          // every position searched or probed
    std::uint64_t probes = 0;         // of them, leaves probed in the tables
    std::uint64_t nodes_value = 0;    // spent on the value (both tests)
    std::uint64_t nodes_distance = 0; // spent on the distance
    double seconds = 0;
    std::uint64_t table_entries = 0, table_used = 0;
};

class Solver {
public:
    Solver(const tables::TableSet& set, SolveOptions options);
    ~Solver();
    Solver(const Solver&) = delete;
    Solver& operator=(const Solver&) = delete;

    // Solves `root` (the table is cleared first when another root used
    // it), a position of a game that is not over (both players
    // have three pieces or more, placed or to place). Throws MissingTable
    // when a leaf needs a table that the set does not have. A budget that
    // runs out leaves `value` (or the distance) unknown.
    SolveResult solve(const engine::Position& root);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Whether the game of `p` is still on: both players have three pieces or
// more, on the board and to place.
bool playable(const engine::Position& p);

} // namespace morris::solve
