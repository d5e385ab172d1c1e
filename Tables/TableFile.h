// The file of one table: a header that says what the bytes mean and a
// checksum over all of it, then one value byte per index. Written through an
// exclusive temporary file that is renamed into place; read by mapping it
// into memory after every field and the checksum have been checked.
#pragma once

#include "Value.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace morris::tables {

// A table file that cannot be used or written, with a message for the user.
class TableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr char table_magic[8] = {'M', 'O', 'R', 'R', 'I', 'S', 'T', 'B'};
inline constexpr std::uint32_t table_version = 1;
inline constexpr std::uint32_t index_scheme = 1;   // see Index.h
inline constexpr std::uint32_t value_encoding = 1; // see Value.h
// The rules the values hold for; a table of other rules is refused.
inline constexpr char rules_text[48] = "optional removal; 2 pieces lose; 4+ stuck lose";

struct TableHeader {
    char magic[8];
    std::uint32_t version;
    std::uint32_t scheme;
    std::uint32_t encoding;
    std::uint8_t mover, other; // pieces of the player to move and of the opponent
    std::uint16_t reserved;
    char rules[48];
    std::uint64_t entries;
    std::uint64_t checksum; // of the header with this field 0, then the values
};
static_assert(sizeof(TableHeader) == 88);

// "3v4.mtb": three pieces to move against four.
std::string table_file_name(int mover, int other);

// Writes the table of `mover` against `other` into `directory`. An existing
// file is replaced only with `replace`; otherwise that is an error.
void write_table(const std::filesystem::path& directory, int mover, int other,
                 const std::vector<Byte>& values, bool replace);

// A table file mapped read-only, checked when opened.
class MappedTable {
public:
    // Throws TableError naming the file and what is wrong with it.
    MappedTable(const std::filesystem::path& path, int mover, int other, std::uint64_t entries);
    ~MappedTable();
    MappedTable(const MappedTable&) = delete;
    MappedTable& operator=(const MappedTable&) = delete;

    Byte at(std::uint64_t i) const { return values_[i]; }
    const Byte* data() const { return values_; }

private:
    void* map_ = nullptr;
    std::size_t length_ = 0;
    const Byte* values_ = nullptr;
};

} // namespace morris::tables
