/*
 * Provides solved tables to the tests, built at most once per process, or taken from the directory
 * that MORRIS_TEST_TABLES names. The constructor of one static Directory does the work during the
 * first small_tables() call. small_set() goes through that call, so the files are written before
 * the set opens them.
 */
#include "SmallTables.h"

#include "Generator.h"
#include "Placing.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace tables_testing {

namespace {

using namespace morris::tables;

struct Directory {
    std::filesystem::path path;
    bool owned = true;
    Directory() {
        if (const char* given = std::getenv("MORRIS_TEST_TABLES")) {
            path = given;
            owned = false;
            return;
        }
        std::string name =
            (std::filesystem::temp_directory_path() / "morris-tables-XXXXXX").string();
        if (!::mkdtemp(name.data())) throw std::runtime_error("cannot make a temporary directory");
        path = name;
        // Smaller pairs come first because a capture in 4v4 leaves 3v4, whose table must already
        // be on disk.
        for (const auto& [a, b] : {std::pair{3, 3}, std::pair{3, 4}, std::pair{4, 4}}) {
            const TableSet smaller(path);
            PairResult r = generate_pair(smaller, a, b, 4);
            write_table(path, a, b, r.values[0], false);
            if (a != b) write_table(path, b, a, r.values[1], false);
        }
        // Relies on placing_sectors listing a sector after those it leads to, since NextLayer
        // reads them from this directory.
        for (const Sector& s : placing_sectors(3, 2 * max_pieces))
            write_sector(path, s, solve_sector(s, NextLayer(path, s), 4).values, false, 4);
    }
    ~Directory() {
        // A directory given from outside outlives the program.
        if (!owned) return;
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;
};

} // namespace

const std::filesystem::path& small_tables() {
    static const Directory directory;
    return directory.path;
}

const TableSet& small_set() {
    static const TableSet set(small_tables());
    return set;
}

} // namespace tables_testing
