// The tables of one directory, opened and checked together, and the probe of
// a moving-phase position in them.
#pragma once

#include "Board.h"
#include "Index.h"
#include "TableFile.h"
#include "Value.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace morris::tables {

inline constexpr int min_pieces = 3;
inline constexpr int max_pieces = 9;

// $XDG_DATA_HOME/morris/tables, else ~/.local/share/morris/tables; empty
// when neither variable is set.
std::filesystem::path default_directory();

struct OpenOptions {
    // Every value read into memory (two bytes an entry) when the set is
    // opened, for the generator and the check; otherwise blocks are read as
    // probes need them, into a cache of `cache_bytes`.
    bool in_memory = false;
    int threads = 1; // that unpack the tables read into memory
    std::size_t cache_bytes = std::size_t{64} << 20;
    // Only these tables (mover, other), when not empty; others are left out.
    std::vector<std::pair<int, int>> only;
};

class TableSet {
public:
    TableSet() = default;

    // Opens every file "AvB.mtb" of `directory` (3 <= A, B <= 9) and checks
    // it; other files are left alone. Throws TableError for a directory that
    // cannot be read or a table file that is damaged or foreign.
    explicit TableSet(const std::filesystem::path& directory, const OpenOptions& options = {});

    bool has(int mover, int other) const {
        return mover >= min_pieces && other >= min_pieces && mover <= max_pieces &&
               other <= max_pieces && tables_[mover][other] != nullptr;
    }
    int count() const { return count_; }
    bool empty() const { return count_ == 0; }

    // "12 tables, every position of up to 8 pieces on the board", or what is
    // there when the set has gaps.
    std::string describe() const;

    // The value for the player to move with `mine` against `theirs`, nothing
    // to place; none when that table is not in the set, or no longer usable
    // because its file changed while in use. Safe from many threads at once.
    std::optional<Value> probe(Bitboard mine, Bitboard theirs) const {
        const int a = std::popcount(mine), b = std::popcount(theirs);
        if (!has(a, b)) return std::nullopt;
        const Table& t = *tables_[a][b];
        const std::uint64_t i = t.index.index(mine, theirs);
        if (!t.values.empty()) return decode(t.values[i]);
        const std::optional<Entry> e = t.file->at(i);
        if (!e) return std::nullopt;
        return decode(*e);
    }

    // Where the value of that position lies, for a table held in memory
    // (OpenOptions::in_memory); null for a table not in the set or read
    // from its file. For the generator, which fetches many at once.
    const Entry* find(Bitboard mine, Bitboard theirs) const {
        const int a = std::popcount(mine), b = std::popcount(theirs);
        if (!has(a, b)) return nullptr;
        const Table& t = *tables_[a][b];
        if (t.values.empty()) return nullptr;
        return &t.values[t.index.index(mine, theirs)];
    }

    // find() in two halves, for many positions at once: the index and the
    // entries of a table held in memory (both null otherwise), whose
    // TableIndex::ask() is asked for a position's mover first and whose
    // entry is found later.
    struct Held {
        const TableIndex* index = nullptr;
        const Entry* values = nullptr;
    };
    Held held(int mover, int other) const {
        if (!has(mover, other)) return {};
        const Table& t = *tables_[mover][other];
        if (t.values.empty()) return {};
        return {&t.index, t.values.data()};
    }

    // The table of `mover` against `other`; has() must hold.
    const TableIndex& index(int mover, int other) const { return tables_[mover][other]->index; }
    // Its entry at index i (none when the file has changed while in use).
    std::optional<Entry> entry(int mover, int other, std::uint64_t i) const {
        const Table& t = *tables_[mover][other];
        if (!t.values.empty()) return t.values[i];
        return t.file->at(i);
    }
    // All its entries; throws TableError when the file has changed.
    std::vector<Entry> values(int mover, int other) const;
    const TableFile& file(int mover, int other) const { return *tables_[mover][other]->file; }

private:
    struct Table {
        TableIndex index;
        std::unique_ptr<TableFile> file;
        std::vector<Entry> values; // every entry, in memory, or empty
        Table(const std::filesystem::path& path, int mover, int other,
              std::shared_ptr<BlockCache> cache, bool in_memory, int threads);
    };
    std::array<std::array<std::shared_ptr<const Table>, max_pieces + 1>, max_pieces + 1> tables_{};
    int count_ = 0;
};

} // namespace morris::tables
