// Retrograde analysis of one pair of tables: `a` against `b` and `b` against
// `a` (one table when a == b), from the finished tables that captures lead
// into, with exact distances in plies. Positions left unresolved are draws.
#pragma once

#include "TableSet.h"
#include "Value.h"

#include <array>
#include <cstdint>
#include <vector>

namespace morris::tables {

struct PairResult {
    std::array<std::vector<Entry>, 2> values; // a against b, then b against a (empty when a == b)
    std::uint64_t positions = 0;              // canonical positions of both tables
    int levels = 0;                           // distances gone through
    double seconds = 0;
    double setup_seconds = 0; // of which the first pass over every position
};

struct TableCounts {
    std::uint64_t wins = 0, losses = 0, draws = 0;
    int longest_win = 0, longest_loss = 0;
};

// Throws TableError when a table that captures lead into is not in `smaller`.
PairResult generate_pair(const TableSet& smaller, int a, int b, int threads);

// Checks every canonical value of table `mover` against `other` in `values`
// as the best of its successors, looked up in `values`, `partner` (the other
// table of the pair; `values` again when mover == other) and `smaller`.
// Returns the number of wrong values; unused indices must hold the unused entry.
std::uint64_t check_table(const TableSet& smaller, int mover, int other,
                          const std::vector<Entry>& values, const std::vector<Entry>& partner,
                          int threads);

TableCounts count_values(const std::vector<Entry>& values);

} // namespace morris::tables
