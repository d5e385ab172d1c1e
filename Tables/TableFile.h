// The file of one table: a header that says what the bytes mean, an index of
// block offsets, then the values in blocks of `block_entries`, each block
// compressed on its own (zstd, with the frame's content checksum) so that a
// probe reads and unpacks one block. A value takes one byte where every
// distance of the table fits one (255 then marks an unused index), else two.
// The header's checksum covers header, index and every block; it is checked
// when a table is opened, each block's own when it is read.
//
// Files are written through an exclusive temporary file that is renamed into
// place. Readers use pread(), never a mapping: a file cut off or rewritten
// while in use is noticed on the next read of a block it spoiled (a short
// read, a block that no longer unpacks) or, for a rewrite that leaves the
// blocks whole, by the check of its size and time every `identity_period`
// block reads; the table is then given up with a message, not a crash.
#pragma once

#include "Value.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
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
// Version 1 held one uncompressed byte a value, distances up to 253 plies.
inline constexpr std::uint32_t table_version = 2;
inline constexpr std::uint32_t index_scheme = 1;   // see Index.h
inline constexpr std::uint32_t value_encoding = 2; // see Value.h
inline constexpr std::uint32_t block_entries = 2048;
// Block reads of a table between two checks that its file is unchanged.
inline constexpr std::uint32_t identity_period = 256;
// The rules the values hold for; a table of other rules is refused.
inline constexpr char rules_text[48] = "optional removal; 2 pieces lose; 4+ stuck lose";

struct TableHeader {
    char magic[8];
    std::uint32_t version;
    std::uint32_t scheme;
    std::uint32_t encoding;
    std::uint8_t mover, other; // pieces of the player to move and of the opponent
    std::uint8_t width;        // bytes a value inside a block: 1 or 2
    std::uint8_t reserved;
    char rules[48];
    std::uint64_t entries;
    std::uint32_t block_entries;
    std::uint32_t reserved2;
    std::uint64_t blocks;
    std::uint64_t checksum; // of the header with this field 0, the index, the blocks
};
static_assert(sizeof(TableHeader) == 104);

// "3v4.mtb": three pieces to move against four.
std::string table_file_name(int mover, int other);

// Writes the table of `mover` against `other` into `directory`, compressing
// on `threads` threads. An existing file is replaced only with `replace`;
// otherwise that is an error.
void write_table(const std::filesystem::path& directory, int mover, int other,
                 const std::vector<Entry>& values, bool replace, int threads = 1);

// Decompressed blocks shared by the tables of a set, in sets of eight slots
// (a block may go into any slot of its set, a random one once all are
// taken), so that a few blocks that hash alike do not keep evicting each
// other: with four, a cache a third full still sent one probe in seventy to
// the file. A probe takes no lock: each slot has a sequence number, odd
// while the slot is being filled, that a reader checks before and after
// reading its value (a miss unpacks the block into the thread's own buffer,
// answers from it and then fills a slot unless another thread is filling
// that one).
class BlockCache {
public:
    explicit BlockCache(std::size_t bytes);
    ~BlockCache();
    BlockCache(const BlockCache&) = delete;
    BlockCache& operator=(const BlockCache&) = delete;

private:
    friend class TableFile;
    static constexpr std::size_t max_ways = 8;
    struct Set;
    std::unique_ptr<Set[]> sets_;
    struct Free {
        void operator()(std::uint64_t* p) const;
    };
    // Each slot's block as words, read and written through std::atomic_ref.
    std::unique_ptr<std::uint64_t[], Free> data_;
    std::size_t count_ = 0; // slots
    std::size_t ways_ = 1;  // slots of a set
};

// A table file open for reading, checked when opened.
class TableFile {
public:
    // Throws TableError naming the file and what is wrong with it.
    TableFile(const std::filesystem::path& path, int mover, int other, std::uint64_t entries,
              std::shared_ptr<BlockCache> cache);
    ~TableFile();
    TableFile(const TableFile&) = delete;
    TableFile& operator=(const TableFile&) = delete;

    // The entry at index i; none once the file has been found changed since
    // it was opened (reported once on standard error, then the table is given
    // up).
    std::optional<Entry> at(std::uint64_t i) const;

    // Every entry, each block checked, the blocks unpacked on `threads`
    // threads; throws TableError when the file has changed.
    std::vector<Entry> read_all(int threads = 1) const;

    const std::string& name() const { return name_; }
    bool broken() const { return broken_.load(std::memory_order_relaxed); }
    std::uint64_t bytes_on_disk() const { return offsets_.back(); }

private:
    // Unpacks block b into `out` (block_entries * width bytes); false after
    // giving the table up.
    bool load(std::uint64_t b, std::byte* out) const;
    // Whether the file is still the one opened: same size and time of
    // modification. A read that comes short or a block that no longer
    // unpacks says so at once; this catches a rewrite in place of the same
    // length, every `identity_period` block reads rather than every one.
    bool unchanged() const;
    void give_up(const std::string& why) const;
    Entry entry_of(const std::byte* block, std::uint32_t k) const;

    std::string name_;
    int fd_ = -1;
    std::uint32_t id_;
    int width_ = 1;
    std::uint64_t entries_ = 0;
    std::vector<std::uint64_t> offsets_; // block b is [offsets_[b], offsets_[b + 1])
    struct timespec modified_ {};
    std::shared_ptr<BlockCache> cache_;
    mutable std::atomic<bool> broken_{false};
    mutable std::atomic<std::uint32_t> reads_{0};
};

} // namespace morris::tables
