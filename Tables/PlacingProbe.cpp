// The probe of the placing phase's sector files (Placing.h), apart from the
// solver: the engine links it with the moving tables' probe.
#include "Placing.h"

#include <bit>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

namespace morris::tables {

// The layer goes in front of the moving table's name, so sectors with the same board counts in
// different layers get different files.
std::string sector_file_name(const Sector& s) {
    return std::to_string(s.layer) + "-" + table_file_name(s.mover, s.other);
}

std::filesystem::path sector_path(const std::filesystem::path& directory, const Sector& s) {
    return directory / placing_directory / sector_file_name(s);
}

// Tries each name a valid sector can have instead of listing the directory, so the order is fixed
// and foreign files never show up. The last layer is number 1, hence the loop counts up. A link
// counts as present even if its target is gone, and a path that cannot be examined counts as
// absent.
std::vector<Sector> sectors_on_disk(const std::filesystem::path& directory) {
    std::vector<Sector> found;
    for (int layer = 1; layer <= max_layer; ++layer)
        for (int a = 0; a <= max_pieces; ++a)
            for (int b = 0; b <= max_pieces; ++b) {
                const Sector s{layer, a, b};
                if (!s.valid()) continue;
                std::error_code error;
                if (std::filesystem::exists(
                        std::filesystem::symlink_status(sector_path(directory, s), error)))
                    found.push_back(s);
            }
    return found;
}

struct PlacingTables::Open {
    struct Table {
        // Declared before the file because members are built in this order and the file's
        // constructor needs index.size().
        TableIndex index;
        TableFile file;
        Table(const std::filesystem::path& path, const Sector& s, std::shared_ptr<BlockCache> cache)
            : index(s.mover, s.other),
              file(path, s.mover, s.other, index.size(), std::move(cache)) {}
    };
    std::mutex mutex;
    // Opened (or tried) once; null for a sector missing or damaged.
    std::map<Sector, std::shared_ptr<const Table>> tables;
};

PlacingTables::PlacingTables(std::filesystem::path directory, std::size_t cache_bytes)
    : directory_(std::move(directory)), cache_(std::make_shared<BlockCache>(cache_bytes)),
      open_(std::make_unique<Open>()) {}

PlacingTables::~PlacingTables() = default;

std::optional<Value> PlacingTables::probe(Bitboard mine, Bitboard theirs, int mine_unplaced,
                                          int theirs_unplaced) const {
    // The layer fixes how the unplaced pieces are split, the odd one going to the player to move.
    // With 3 and 2 left the layer is 5 and (5 + 1) / 2 = 3 agrees; with 2 and 3 it is 5 again, but
    // 3 is not 2, so there is no value.
    const Sector s{mine_unplaced + theirs_unplaced, std::popcount(mine), std::popcount(theirs)};
    if (s.mover_unplaced() != mine_unplaced || !s.valid()) return std::nullopt;
    std::shared_ptr<const Open::Table> table;
    {
        const std::lock_guard lock(open_->mutex);
        // Inserts a null pointer if the sector is new. The lock is held while the file is opened,
        // so a second thread asking for the same sector waits for the result instead of opening it
        // again.
        auto [at, added] = open_->tables.try_emplace(s);
        if (added) {
            try {
                at->second =
                    std::make_shared<const Open::Table>(sector_path(directory_, s), s, cache_);
            } catch (const TableError&) {
                // Missing or damaged: not used, not tried again.
            }
        }
        // The copied pointer lets the read below run without the lock.
        table = at->second;
    }
    if (!table) return std::nullopt;
    const std::optional<Entry> e = table->file.at(table->index.index(mine, theirs));
    if (!e) return std::nullopt;
    return decode(*e);
}

std::optional<Value> value_of(const PlacingTables& placing, const TableSet& moving,
                              const engine::Position& p) {
    const Bitboard mine = p.board[p.side], theirs = p.board[p.side ^ 1];
    if (p.all_placed()) return moving.probe(mine, theirs);
    return placing.probe(mine, theirs, p.unplaced[p.side], p.unplaced[p.side ^ 1]);
}

} // namespace morris::tables
