/*
 * Finds the table files of one directory, opens them all on one shared block cache, and answers
 * what the set holds. The constructor fills a grid indexed by the pieces of the mover and of the
 * opponent; a cell left null is a table that is not there, which is what has() tests. A table's
 * `values` is either complete or empty, and empty sends its readers to the file.
 */
#include "TableSet.h"

#include "HugePages.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace morris::tables {

std::filesystem::path default_directory() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // Only an absolute XDG_DATA_HOME counts; a relative or empty one falls through to HOME.
    if (data && *data == '/') return std::filesystem::path(data) / "morris" / "tables";
    const char* home = std::getenv("HOME");
    if (home && *home)
        return std::filesystem::path(home) / ".local" / "share" / "morris" / "tables";
    return {};
}

// `index` must stay declared before `file`: the entry count the file is checked against is
// index.size().
TableSet::Table::Table(const std::filesystem::path& path, int mover, int other,
                       std::shared_ptr<BlockCache> cache, bool in_memory, int threads)
    : index(mover, other),
      file(std::make_unique<TableFile>(path, mover, other, index.size(), std::move(cache))) {
    if (in_memory) {
        values = file->read_all(threads);
        // The generator reads these at random, for captures.
        collapse_huge(values);
    }
}

TableSet::TableSet(const std::filesystem::path& directory, const OpenOptions& options) {
    std::error_code error;
    const auto status = std::filesystem::status(directory, error);
    if (error || !std::filesystem::is_directory(status))
        throw TableError("table directory '" + directory.string() + "' " +
                         (error ? "cannot be read: " + error.message() : "is not a directory"));
    // A set held in memory needs no cache; one slot keeps the code one.
    const auto cache = std::make_shared<BlockCache>(options.in_memory ? 0 : options.cache_bytes);
    for (int a = min_pieces; a <= max_pieces; ++a)
        for (int b = min_pieces; b <= max_pieces; ++b) {
            if (!options.only.empty() && std::find(options.only.begin(), options.only.end(),
                                                   std::pair{a, b}) == options.only.end())
                continue;
            const std::filesystem::path path = directory / table_file_name(a, b);
            // Links are not followed, so a dangling one still goes to the Table constructor
            // instead of passing for an absent table.
            if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) continue;
            tables_[a][b] = std::make_shared<const Table>(path, a, b, cache, options.in_memory,
                                                          options.threads);
            ++count_;
        }
}

// has(mover, other) must hold, as the cell is dereferenced unchecked.
std::vector<Entry> TableSet::values(int mover, int other) const {
    const Table& t = *tables_[mover][other];
    return t.values.empty() ? t.file->read_all() : t.values;
}

std::string TableSet::describe() const {
    if (count_ == 0) return "no tables";
    // The most pieces on the board up to which every table is there.
    int complete = 0;
    // With 3v3, 3v4 and 4v3 there but 4v4 absent, total 8 fails and `complete` stays 7.
    for (int total = 2 * min_pieces; total <= 2 * max_pieces; ++total) {
        bool all = true;
        for (int a = min_pieces; a <= max_pieces; ++a) {
            const int b = total - a;
            if (b >= min_pieces && b <= max_pieces && !has(a, b)) all = false;
        }
        if (!all) break;
        complete = total;
    }
    std::string text = std::to_string(count_) + (count_ == 1 ? " table" : " tables");
    if (complete > 0)
        text += ", every position of up to " + std::to_string(complete) + " pieces on the board";
    return text;
}

} // namespace morris::tables
