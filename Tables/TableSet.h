// The tables of one directory, opened and checked together, and the probe of
// a moving-phase position in them.
#pragma once

#include "Board.h"
#include "Index.h"
#include "TableFile.h"
#include "Value.h"

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace morris::tables {

inline constexpr int min_pieces = 3;
inline constexpr int max_pieces = 9;

// $XDG_DATA_HOME/morris/tables, else ~/.local/share/morris/tables; empty
// when neither variable is set.
std::filesystem::path default_directory();

class TableSet {
public:
    TableSet() = default;

    // Opens every file "AvB.mtb" of `directory` (3 <= A, B <= 9) and checks
    // it; other files are left alone. Throws TableError for a directory that
    // cannot be read or a table file that is damaged or foreign.
    explicit TableSet(const std::filesystem::path& directory);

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
    // to place; none when that table is not in the set.
    std::optional<Value> probe(Bitboard mine, Bitboard theirs) const {
        const int a = std::popcount(mine), b = std::popcount(theirs);
        if (!has(a, b)) return std::nullopt;
        const Table& t = *tables_[a][b];
        return decode(t.file.at(t.index.index(mine, theirs)));
    }

    // The table of `mover` against `other`; has() must hold.
    const TableIndex& index(int mover, int other) const { return tables_[mover][other]->index; }
    const MappedTable& file(int mover, int other) const { return tables_[mover][other]->file; }

private:
    struct Table {
        TableIndex index;
        MappedTable file;
        Table(const std::filesystem::path& path, int mover, int other)
            : index(mover, other), file(path, mover, other, index.size()) {}
    };
    std::array<std::array<std::shared_ptr<const Table>, max_pieces + 1>, max_pieces + 1> tables_{};
    int count_ = 0;
};

} // namespace morris::tables
