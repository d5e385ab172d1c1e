// The placing phase, solved sector by sector backwards from the moving
// tables. A placing position cannot recur (every move places a piece), so a
// sector's values are the best of its successors', which lie in the layer
// with one piece fewer to place, or in the moving tables after the last one.
//
// From a start of n pieces each on an empty board, X first, the players
// place in turn, so the pieces still to place between both (the layer) fix
// who is to move and both unplaced counts: the player to move has
// (layer + 1) / 2 to place, the opponent layer / 2. A sector is a layer and
// the pieces on the board of each player; its positions are indexed as a
// moving table of those board counts is (Index.h, the same 16 symmetries),
// and its file has the moving tables' format under its own name in the
// subdirectory `placing/` ("5-2v3.mtb": layer 5, two pieces on the board for
// the player to move against three).
#pragma once

#include "Index.h"
#include "Position.h"
#include "TableFile.h"
#include "TableSet.h"
#include "Value.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace morris::tables {

inline constexpr int max_layer = 18;
inline constexpr char placing_directory[] = "placing";

struct Sector {
    int layer = 0; // pieces still to place, both players together
    int mover = 0; // pieces on the board of the player to move
    int other = 0; // and of the opponent

    int mover_unplaced() const { return (layer + 1) / 2; }
    int other_unplaced() const { return layer / 2; }
    // Whether neither player is down to two pieces (an end, not a position).
    bool alive() const { return mover + mover_unplaced() > 2 && other + other_unplaced() > 2; }
    // Whether it holds positions: a layer from 1 to 18, neither player with
    // more than nine pieces or down to two.
    bool valid() const {
        return layer >= 1 && layer <= max_layer && mover >= 0 && other >= 0 &&
               mover + mover_unplaced() <= max_pieces && other + other_unplaced() <= max_pieces &&
               alive();
    }
    bool operator==(const Sector&) const = default;
    bool operator<(const Sector& s) const {
        return std::tie(layer, mover, other) < std::tie(s.layer, s.mover, s.other);
    }
};

// "5-2v3.mtb".
std::string sector_file_name(const Sector& s);
std::filesystem::path sector_path(const std::filesystem::path& directory, const Sector& s);

// The sectors that a game from `start` pieces each on an empty board can
// reach as far as counting tells (a player's board holds at most what it
// placed, less at most one capture for each of the opponent's placements
// from its third on), with at most `pieces` pieces in the game (on the board
// and to place), last layer first: each sector needs only sectors before it.
std::vector<Sector> placing_sectors(int start, int pieces);

// The number of positions that bound counts, before symmetry: C(24, a) *
// C(24 - a, b) summed over the sectors.
std::uint64_t positions_before_symmetry(const Sector& s);

// A table that a sector reads: a sector of the next layer, or a moving table
// (layer 0).
struct SectorInput {
    int layer, mover, other;
};
// What a placement leads to without capture, and with one (none when a
// capture cannot happen or wins at once).
std::vector<SectorInput> sector_inputs(const Sector& s);

// A missing table that is needed first.
class MissingTable : public TableError {
public:
    using TableError::TableError;
};

// The tables that sector `s` reads, whole in memory.
class NextLayer {
public:
    // Throws MissingTable when one is not in `directory`, TableError when one
    // is damaged or foreign.
    NextLayer(const std::filesystem::path& directory, const Sector& s);

    struct Table {
        int mover = 0, other = 0;
        TableIndex index;
        std::vector<Entry> values;
    };
    // After a placement without capture, and after one with (null when a
    // capture cannot happen or wins at once).
    const Table& quiet() const { return tables_[0]; }
    const Table* capture() const { return tables_.size() > 1 ? &tables_[1] : nullptr; }

    // The entry for the player to move there; `mine` the pieces of that
    // player, `theirs` the others'.
    const Entry& entry(Bitboard mine, Bitboard theirs) const;

private:
    std::vector<Table> tables_;
};

struct SectorResult {
    std::vector<Entry> values;
    std::uint64_t positions = 0; // orbits
    std::uint64_t all = 0;       // every position, images counted
    double seconds = 0;
};

// The values of sector `s`, each the best of its successors' values.
SectorResult solve_sector(const Sector& s, const NextLayer& next, int threads);

// Checks every value of sector `s` against the best of its successors, found
// on the rules on bitboards with their end-of-game test (another path than
// the solver's); unused indices must hold the unused entry. Returns the
// number of wrong values.
std::uint64_t check_sector(const Sector& s, const std::vector<Entry>& values, const NextLayer& next,
                           int threads);

// Writes a sector's file into `directory`/placing (made if missing), through
// the tables' writer and a rename; an existing file is replaced only with
// `replace`.
void write_sector(const std::filesystem::path& directory, const Sector& s,
                  const std::vector<Entry>& values, bool replace, int threads);

// Every value of a sector's file, checked as a table file is.
std::vector<Entry> read_sector(const std::filesystem::path& directory, const Sector& s);

// The sectors whose files are in `directory`/placing, last layer first;
// other files are left alone.
std::vector<Sector> sectors_on_disk(const std::filesystem::path& directory);

// The sector files of a directory, opened as a probe needs them (each
// checked when opened) and read by blocks into one cache.
class PlacingTables {
public:
    explicit PlacingTables(std::filesystem::path directory,
                           std::size_t cache_bytes = std::size_t{64} << 20);
    ~PlacingTables();
    PlacingTables(const PlacingTables&) = delete;
    PlacingTables& operator=(const PlacingTables&) = delete;

    // The value for the player to move of a placing position: `mine` and
    // `theirs` the boards of the player to move and of the opponent, with
    // `mine_unplaced` and `theirs_unplaced` pieces to place. None for
    // unplaced counts that no start of turns reaches, a sector that is not
    // in the directory, or one whose file fails. Safe from many threads.
    std::optional<Value> probe(Bitboard mine, Bitboard theirs, int mine_unplaced,
                               int theirs_unplaced) const;

private:
    struct Open;
    std::filesystem::path directory_;
    std::shared_ptr<BlockCache> cache_;
    std::unique_ptr<Open> open_;
};

// The value of a position of either phase for the player to move, from
// the placing sectors or the moving tables; none when they lack it.
std::optional<Value> value_of(const PlacingTables& placing, const TableSet& moving,
                              const engine::Position& p);

// A principal line from `p`: a move the tables call best at every ply (the
// first such in the order of move generation) until the game is won; empty
// for a drawn position. None when a position on the way is not in the
// tables, or no move keeps the value (the tables are not consistent).
std::optional<std::vector<engine::Move>> principal_line(const PlacingTables& placing,
                                                        const TableSet& moving, engine::Position p);

// Positions reachable from a start of `start` pieces each on an empty board,
// per layer (the first entry is the start's layer), found by playing every
// move forward; sectors outside placing_sectors(start, pieces) are not
// entered.
struct LayerReach {
    int layer = 0;
    std::uint64_t orbits = 0, all = 0;
    int sectors = 0;    // that hold a reachable position
    bool saved = false; // read from a checkpoint, not counted by this run
};
// Stops after layer `last`; `done` hears of each layer as it is counted.
// With `save`, each layer's successors are kept there as they are found
// (ReachCheckpoint.h), and a run goes on from the lowest layer kept.
std::vector<LayerReach> reachable(int start, int pieces, int threads, int last = 1,
                                  const std::function<void(const LayerReach&)>& done = {},
                                  const std::filesystem::path& save = {});

} // namespace morris::tables
