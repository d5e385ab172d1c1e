/*
 * Stores a table of entries as compressed blocks in one file and answers lookups of single entries
 * from it. write_table packs the blocks in parallel and gives the finished file its name only
 * after it is synced. The constructor of TableFile checks header, index and checksum before a
 * lookup can happen. After that, at() takes an entry from the BlockCache, which can be shared
 * between tables and threads, or has load() read and unpack the block. A table whose file fails or
 * changes while in use is marked broken and then gives no more values. read_all unpacks the whole
 * table without the cache.
 */
#include "TableFile.h"

#include "Descriptor.h"
#include "HugePages.h"
#include "Parallel.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <zstd.h>

namespace morris::tables {

namespace {

// Compression costs the writer once; a higher level saves disk for good.
constexpr int compression_level = 12;
// Room for a block at the full width of an Entry, so a slot or buffer of this size holds a block
// of either width.
constexpr std::size_t slot_bytes = block_entries * sizeof(Entry);
constexpr std::size_t slot_words = slot_bytes / sizeof(std::uint64_t);
// In a file with one byte a value, 255 stands for unused_entry. An ordinary entry of 255 therefore
// needs the two-byte width.
constexpr std::uint8_t unused_narrow = 255;

// FNV-like, eight bytes at a time, fed in pieces of any length.
class Hasher {
public:
    // The result does not depend on how the data is cut up. Adding 5 bytes and then 11 holds back
    // the 5, completes that word with 3 more and hashes the last 8 as a second word, just as one
    // call with 16 would. The writer adds block by block and the reader in chunks of a fixed size,
    // so both rely on this.
    void add(const void* data, std::size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        while (n > 0 && held_ > 0) {
            carry_[held_++] = *p++;
            --n;
            if (held_ == 8) {
                word(carry_.data());
                held_ = 0;
            }
        }
        // Reached with data left only when no byte is held, so words start at the same places in
        // the stream whatever the calls were.
        for (; n >= 8; n -= 8, p += 8) word(p);
        while (n-- > 0) carry_[held_++] = *p++;
    }
    // Folds the bytes still held into a copy of the state, so calling it does not disturb the hash
    // and more data may follow.
    std::uint64_t done() const {
        std::uint64_t h = h_;
        for (int i = 0; i < held_; ++i) h = (h ^ carry_[i]) * prime;
        return h;
    }

private:
    static constexpr std::uint64_t prime = 0x100000001B3ull;
    // The eight bytes are taken in the machine's own byte order. memcpy is used because p may have
    // any alignment.
    void word(const unsigned char* p) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        h_ = (h_ ^ w) * prime;
        h_ ^= h_ >> 29;
    }
    std::uint64_t h_ = 0xCBF29CE484222325ull;
    std::array<unsigned char, 8> carry_{};
    int held_ = 0;
};

// The checksum of a file from its header, its index and the hash of its blocks.
std::uint64_t checksum(TableHeader header, const std::vector<std::uint64_t>& offsets,
                       std::uint64_t blocks_hash) {
    // The stored checksum cannot cover itself, so it counts as zero both when writing and when
    // checking. The header is passed by value, which leaves the caller's field as it was.
    header.checksum = 0;
    Hasher h;
    h.add(&header, sizeof header);
    h.add(offsets.data(), offsets.size() * sizeof offsets[0]);
    h.add(&blocks_hash, sizeof blocks_hash);
    return h.done();
}

// Reads errno, so it has to be called before anything else can change it.
std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// Reads n bytes at `offset`; the number read, less at the end of the file,
// -1 on an error.
ssize_t read_at(int fd, void* data, std::size_t n, std::uint64_t offset) {
    // pread may return fewer bytes than asked for or be interrupted by a signal, hence the loop.
    // It leaves the file position alone, so several threads can read through one descriptor.
    auto* p = static_cast<unsigned char*>(data);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd, p + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        done += static_cast<std::size_t>(r);
    }
    return static_cast<ssize_t>(done);
}

// Rounds up: block_entries + 1 entries make two blocks, the second with a single entry, and no
// entries make no block.
std::uint64_t block_count(std::uint64_t entries) {
    return (entries + block_entries - 1) / block_entries;
}

// The unpacked bytes of block b, where the last block holds only what remains. Needs b <
// block_count(entries), as the subtraction is unsigned and would wrap beyond it.
std::size_t raw_size(std::uint64_t entries, std::uint64_t b, int width) {
    return static_cast<std::size_t>(
               std::min<std::uint64_t>(block_entries, entries - b * block_entries)) *
           static_cast<std::size_t>(width);
}

// Owns one zstd context, which two threads must not use at the same time, so write_table makes one
// for each worker. Copying is deleted because two owners would free the same context.
struct CompressContext {
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ~CompressContext() { ZSTD_freeCCtx(cctx); }
    CompressContext(const CompressContext&) = delete;
    CompressContext& operator=(const CompressContext&) = delete;
    CompressContext() {
        ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, compression_level);
        // Adds a checksum of the content to each block, which zstd verifies when unpacking. This
        // is how load() can notice bytes that were altered after the table was opened.
        ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
    }
};

// The reading counterpart, kept once per thread by load().
struct DecompressContext {
    ZSTD_DCtx* dctx = ZSTD_createDCtx();
    DecompressContext() = default;
    ~DecompressContext() { ZSTD_freeDCtx(dctx); }
    DecompressContext(const DecompressContext&) = delete;
    DecompressContext& operator=(const DecompressContext&) = delete;
};

// Compresses block b of `values` into `out`.
void compress_block(const std::vector<Entry>& values, std::uint64_t b, int width,
                    CompressContext& context, std::vector<unsigned char>& raw,
                    std::vector<unsigned char>& out) {
    // `raw` and `out` belong to the caller and are reused from block to block, which saves
    // allocations.
    const std::uint64_t first = b * block_entries;
    const std::size_t n = raw_size(values.size(), b, width) / static_cast<std::size_t>(width);
    raw.resize(n * static_cast<std::size_t>(width));
    for (std::size_t k = 0; k < n; ++k) {
        const Entry e = values[first + k];
        if (width == 1) {
            raw[k] = e == unused_entry ? unused_narrow : static_cast<unsigned char>(e);
        } else {
            // Low byte first whatever the machine, as entry_of reads it: 0x0123 is stored as 0x23,
            // 0x01.
            raw[2 * k] = static_cast<unsigned char>(e & 0xff);
            raw[2 * k + 1] = static_cast<unsigned char>(e >> 8);
        }
    }
    // zstd cannot run out of room in a buffer of this bound. The buffer is cut to the real size
    // afterwards, since the writer takes the block's length from it.
    out.resize(ZSTD_compressBound(raw.size()));
    const std::size_t size =
        ZSTD_compress2(context.cctx, out.data(), out.size(), raw.data(), raw.size());
    if (ZSTD_isError(size))
        throw TableError(std::string("cannot compress a table: ") + ZSTD_getErrorName(size));
    out.resize(size);
}

// Starts at 1 because the id forms the upper half of a cache tag: block 0 of a file with id 0
// would have the tag 0, which means an empty slot.
std::atomic<std::uint32_t> next_file_id{1};

} // namespace

std::string table_file_name(int mover, int other) {
    return std::to_string(mover) + "v" + std::to_string(other) + ".mtb";
}

// Throws TableError if the table cannot be written; the temporary file is removed on the error
// paths that follow its creation. With `replace` false, an existing table stays as it is.
void write_table(const std::filesystem::path& directory, int mover, int other,
                 const std::vector<Entry>& values, bool replace, int threads) {
    const std::filesystem::path target = directory / table_file_name(mover, other);
    TableHeader header{};
    std::memcpy(header.magic, table_magic, sizeof header.magic);
    header.version = table_version;
    header.scheme = index_scheme;
    header.encoding = value_encoding;
    header.mover = static_cast<std::uint8_t>(mover);
    header.other = static_cast<std::uint8_t>(other);
    std::memcpy(header.rules, rules_text, sizeof header.rules);
    header.entries = values.size();
    header.block_entries = block_entries;
    header.blocks = block_count(values.size());
    // One byte a value when every entry but the unused ones fits below 255.
    header.width = std::all_of(values.begin(), values.end(),
                               [](Entry e) { return e == unused_entry || e < unused_narrow; })
                       ? 1
                       : 2;
    const int width = header.width;

    // A replaced table keeps the permissions it had.
    mode_t mode = 0644;
    struct stat existing {};
    if (replace && ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        mode = existing.st_mode & 07777;

    // Appended, not added up: g++ 12 at -O3 reports a false -Wrestrict for
    // "literal" + std::string.
    std::string hidden(1, '.');
    hidden += table_file_name(mover, other);
    hidden += ".XXXXXX";
    // Lies in the target's own directory because neither rename() nor link() works across file
    // systems. mkostemp overwrites the six X's in place, so this string then holds the real name.
    std::string temporary = (directory / hidden).string();
    Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0)
        throw TableError(system_error("cannot create a file in '" + directory.string() + "'"));

    // Header and index go in last, over the room kept for them here.
    std::vector<std::uint64_t> offsets(header.blocks + 1, 0);
    // The index has one offset more than there are blocks, so that block b runs from offsets[b] to
    // offsets[b + 1] without a special case for the last. Two blocks packed to 300 and 200 bytes
    // give start, start + 300 and start + 500, the last being the file's size.
    const std::uint64_t start = sizeof header + offsets.size() * sizeof offsets[0];
    bool written = ::ftruncate(fd.get(), static_cast<off_t>(start)) == 0 &&
                   ::lseek(fd.get(), static_cast<off_t>(start), SEEK_SET) >= 0;
    Hasher blocks_hash;
    std::uint64_t at = start;
    // Blocks are compressed a batch at a time on every thread, then written in order.
    constexpr std::uint64_t batch = 8192;
    std::vector<std::vector<unsigned char>> packed(batch);
    const int workers = std::max(1, threads);
    std::vector<CompressContext> contexts(static_cast<std::size_t>(workers));
    std::vector<std::vector<unsigned char>> raw(static_cast<std::size_t>(workers));
    // With 20000 blocks the batches hold 8192, 8192 and 3616. `packed` is indexed within the
    // batch, `values` and `offsets` over the whole table. The bytes do not depend on the number of
    // threads, because the blocks are written in order.
    for (std::uint64_t first = 0; written && first < header.blocks; first += batch) {
        const std::uint64_t n = std::min(batch, header.blocks - first);
        try {
            parallel_for(
                n, workers,
                [&](int worker, std::uint64_t begin, std::uint64_t end) {
                    const auto w = static_cast<std::size_t>(worker);
                    for (std::uint64_t k = begin; k < end; ++k)
                        compress_block(values, first + k, width, contexts[w], raw[w], packed[k]);
                },
                1);
        } catch (...) {
            ::unlink(temporary.c_str());
            throw;
        }
        for (std::uint64_t k = 0; written && k < n; ++k) {
            offsets[first + k] = at;
            written = write_all(fd.get(), packed[k].data(), packed[k].size());
            blocks_hash.add(packed[k].data(), packed[k].size());
            at += packed[k].size();
        }
    }
    offsets[header.blocks] = at;
    // Possible only now, when the last offset and the hash of all blocks are known.
    header.checksum = checksum(header, offsets, blocks_hash.done());
    // A short write counts as a failure too. mkostemp creates the file for its owner alone, so the
    // mode has to be set here. The sync comes before the file gets its final name, so that the
    // name does not stand for data that never reached the disk.
    written =
        written &&
        ::pwrite(fd.get(), &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
        ::pwrite(fd.get(), offsets.data(), offsets.size() * sizeof offsets[0], sizeof header) ==
            static_cast<ssize_t>(offsets.size() * sizeof offsets[0]) &&
        ::fchmod(fd.get(), mode) == 0 && ::fsync(fd.get()) == 0;
    // close() may overwrite errno, while the message should give the first failure.
    const int saved = errno;
    // close() stands first in the condition so that it runs even after a failed write. Its own
    // result matters as well, since some file systems report write errors only there.
    if (::close(fd.release()) != 0 || !written) {
        errno = written ? errno : saved;
        const std::string message = system_error("cannot write '" + temporary + "'");
        ::unlink(temporary.c_str());
        throw TableError(message);
    }
    // Without `replace`, link() refuses an existing file where rename() would not.
    const int moved = replace ? ::rename(temporary.c_str(), target.c_str())
                              : ::link(temporary.c_str(), target.c_str());
    if (moved != 0) {
        const std::string message =
            errno == EEXIST ? std::string(1, '\'')
                                  .append(target.string())
                                  .append("' exists already; it is left as it is")
                            : system_error("cannot move the table into '" + target.string() + "'");
        ::unlink(temporary.c_str());
        throw TableError(message);
    }
    // link() leaves the file with two names, of which the temporary one must go; rename() has
    // already used it up.
    if (!replace) ::unlink(temporary.c_str());
}

// The tags of a set's slots in one line of the processor's cache, read
// first to find the slot, their sequence numbers in the next.
struct alignas(64) BlockCache::Set {
    std::atomic<std::uint64_t> tag[max_ways]{};      // file id << 32 | block; 0: empty
    std::atomic<std::uint64_t> sequence[max_ways]{}; // odd while the slot is being filled
};

// Takes the largest power of two of slots that fits in `bytes`, but at least one: room for five
// slots gives four. at() picks a set by masking with the number of sets less one, which reaches
// every set only if that number is a power of two.
BlockCache::BlockCache(std::size_t bytes) {
    count_ = 1;
    while (count_ * 2 * slot_bytes <= bytes) count_ *= 2;
    ways_ = std::min(count_, max_ways);
    sets_ = std::make_unique<Set[]>(count_ / ways_);
    // Left uninitialised: pages are touched only as blocks come in. Each
    // probe reads a word of a random slot, so on 2 MB pages (where the
    // kernel grants them) it does not also miss the TLB.
    const std::size_t bytes_of_slots = count_ * slot_bytes;
    constexpr std::size_t huge = std::size_t{2} << 20;
    const std::size_t alignment = bytes_of_slots >= huge ? huge : alignof(std::max_align_t);
    // aligned_alloc wants a size that is a multiple of the alignment: 5 MB at an alignment of 2 MB
    // becomes 6 MB.
    const std::size_t rounded = (bytes_of_slots + alignment - 1) / alignment * alignment;
    data_.reset(static_cast<std::uint64_t*>(std::aligned_alloc(alignment, rounded)));
    if (!data_) throw std::bad_alloc();
    detail::advise_huge(data_.get(), rounded, false);
}

// Memory from aligned_alloc has to go back through free(), not delete[].
void BlockCache::Free::operator()(std::uint64_t* p) const { std::free(p); }

// Defined here because Set is complete only in this file, and destroying the array of sets needs
// the complete type.
BlockCache::~BlockCache() = default;

TableFile::TableFile(const std::filesystem::path& path, int mover, int other, std::uint64_t entries,
                     std::shared_ptr<BlockCache> cache)
    : name_("table '" + path.string() + "'"), id_(next_file_id.fetch_add(1)), entries_(entries),
      cache_(std::move(cache)) {
    const std::string& name = name_;
    // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO, which the check
    // for a regular file then rejects.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) throw TableError(system_error("cannot open " + name));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throw TableError(system_error("cannot read " + name));
    if (!S_ISREG(info.st_mode)) throw TableError(name + " is not a regular file");
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size < sizeof(TableHeader)) throw TableError(name + " is too short for a table header");
    TableHeader header{};
    if (read_at(fd.get(), &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header))
        throw TableError(system_error("cannot read " + name));
    if (std::memcmp(header.magic, table_magic, sizeof header.magic) != 0)
        throw TableError(name + " is not a Morris table");
    if (header.version == 1)
        throw TableError(name +
                         " has format version 1 (uncompressed, distances up to 253 plies), "
                         "which this program no longer reads; make it again with morris_tables");
    if (header.version != table_version)
        throw TableError(name + " has format version " + std::to_string(header.version) +
                         "; this program reads version " + std::to_string(table_version));
    if (std::memcmp(header.rules, rules_text, sizeof header.rules) != 0)
        throw TableError(name + " holds values for other rules");
    if (header.scheme != index_scheme || header.encoding != value_encoding)
        throw TableError(name + " uses another index scheme or value encoding");
    if (header.mover != mover || header.other != other)
        throw TableError(name + " holds " + std::to_string(header.mover) + " against " +
                         std::to_string(header.other) + " pieces, not what its name says");
    // The number of entries comes from the caller and the header must agree with it. This bounds
    // the number of blocks before the index is sized by it.
    if (header.entries != entries || header.block_entries != block_entries ||
        header.blocks != block_count(entries) || (header.width != 1 && header.width != 2))
        throw TableError(name + " has a header that does not fit its table (damaged)");
    width_ = header.width;
    const std::uint64_t start = sizeof header + (header.blocks + 1) * sizeof(std::uint64_t);
    if (size < start)
        throw TableError(name + " has " + std::to_string(size) +
                         " bytes, less than its index (cut off or damaged)");
    offsets_.resize(header.blocks + 1);
    const std::size_t index_bytes = offsets_.size() * sizeof offsets_[0];
    if (read_at(fd.get(), offsets_.data(), index_bytes, sizeof header) !=
        static_cast<ssize_t>(index_bytes))
        throw TableError(system_error("cannot read " + name));
    // Offsets must rise strictly from the end of the index, and no block may be longer than zstd
    // could have made it. load() sizes its buffer from their differences without checking again.
    bool ordered = offsets_[0] == start;
    for (std::uint64_t b = 0; ordered && b < header.blocks; ++b)
        ordered = offsets_[b] < offsets_[b + 1] &&
                  offsets_[b + 1] - offsets_[b] <= ZSTD_compressBound(raw_size(entries, b, width_));
    if (!ordered) throw TableError(name + " has a damaged index of blocks");
    if (offsets_.back() != size)
        throw TableError(name + " has " + std::to_string(size) + " bytes; " +
                         std::to_string(offsets_.back()) + " were expected (cut off or damaged)");
    // Every block's bytes, read once for the checksum.
    Hasher blocks_hash;
    std::vector<unsigned char> chunk(1 << 20);
    for (std::uint64_t at = start; at < size;) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - at));
        if (read_at(fd.get(), chunk.data(), n, at) != static_cast<ssize_t>(n))
            throw TableError(system_error("cannot read " + name));
        blocks_hash.add(chunk.data(), n);
        at += n;
    }
    if (checksum(header, offsets_, blocks_hash.done()) != header.checksum)
        throw TableError(name + " is damaged: its checksum does not match");
    // Taken from the fstat before the checksum pass, so a write during that pass also shows up as
    // a change later.
    modified_ = info.st_mtim;
    // The descriptor changes owner only as the last step, since the destructor of TableFile does
    // not run when the constructor throws.
    fd_ = fd.release();
}

TableFile::~TableFile() {
    if (fd_ >= 0) ::close(fd_);
}

// exchange() returns the old value, so among threads that fail together just one prints the
// message.
void TableFile::give_up(const std::string& why) const {
    if (!broken_.exchange(true))
        std::fprintf(stderr, "morris: %s %s; it is not used any more\n", name_.c_str(),
                     why.c_str());
}

bool TableFile::unchanged() const {
    // Any write since the table was opened changes its time of modification.
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        give_up(system_error("cannot be read"));
        return false;
    }
    if (static_cast<std::uint64_t>(info.st_size) < offsets_.back()) {
        give_up("was cut off while in use");
        return false;
    }
    // Nanoseconds are compared too, as a write may fall in the same second as the last one before
    // opening.
    if (static_cast<std::uint64_t>(info.st_size) != offsets_.back() ||
        info.st_mtim.tv_sec != modified_.tv_sec || info.st_mtim.tv_nsec != modified_.tv_nsec) {
        give_up("changed while in use");
        return false;
    }
    return true;
}

// On true, `out` holds the unpacked block, for which the caller must provide room; slot_bytes is
// enough. On false its contents must not be used.
bool TableFile::load(std::uint64_t b, std::byte* out) const {
    if (broken()) return false;
    // The file's state is checked on one read in identity_period, counted over all threads: with a
    // period of 4, on the reads numbered 3, 7 and so on from 0. This spares the other reads a
    // system call.
    if (reads_.fetch_add(1, std::memory_order_relaxed) % identity_period == identity_period - 1 &&
        !unchanged())
        return false;
    thread_local std::vector<unsigned char> packed;
    thread_local DecompressContext context;
    const std::size_t n = static_cast<std::size_t>(offsets_[b + 1] - offsets_[b]);
    packed.resize(n);
    const ssize_t got = read_at(fd_, packed.data(), n, offsets_[b]);
    if (got < 0) {
        give_up(system_error("cannot be read"));
        return false;
    }
    const std::size_t raw = raw_size(entries_, b, width_);
    // A read cut short gives size 0, which never equals the size of a block, so it takes the same
    // path as a block that does not unpack. `raw` is also the limit for zstd, so a block that
    // would unpack to more is an error and does not run past `out`.
    const std::size_t size = got == static_cast<ssize_t>(n)
                                 ? ZSTD_decompressDCtx(context.dctx, out, raw, packed.data(), n)
                                 : 0;
    if (ZSTD_isError(size) || size != raw) {
        // The block was whole when the table was opened: say what happened
        // to the file since, when its size or time tells.
        if (unchanged()) give_up("is damaged: a block does not unpack");
        return false;
    }
    return true;
}

// `k` counts entries from the start of `block`, not bytes.
Entry TableFile::entry_of(const std::byte* block, std::uint32_t k) const {
    if (width_ == 1) {
        const auto e = static_cast<std::uint8_t>(block[k]);
        return e == unused_narrow ? unused_entry : e;
    }
    const std::size_t at = std::size_t{2} * k;
    return static_cast<Entry>(static_cast<unsigned>(block[at]) |
                              static_cast<unsigned>(block[at + 1]) << 8);
}

// None for an index past the end, for a broken table and for a block that cannot be loaded.
std::optional<Entry> TableFile::at(std::uint64_t i) const {
    if (i >= entries_ || broken()) return std::nullopt;
    const std::uint64_t b = i / block_entries;
    const auto k = static_cast<std::uint32_t>(i % block_entries);
    // Multiplying by large odd numbers spreads neighbouring blocks, and equal block numbers of
    // different files, over the sets. The low bits of a product are mixed least, so the set is
    // chosen from bit 20 up.
    const std::uint64_t mixed =
        (b * 0x9E3779B97F4A7C15ull) ^ (std::uint64_t{id_} * 0xC2B2AE3D27D4EB4Full);
    const std::size_t ways = cache_->ways_;
    BlockCache::Set& set =
        cache_->sets_[static_cast<std::size_t>(mixed >> 20) & (cache_->count_ / ways - 1)];
    // The slots of a set lie side by side in data_: with 4 ways, set 3 begins at slot 12.
    const std::size_t first = static_cast<std::size_t>(&set - cache_->sets_.get()) * ways;
    // The block number must fit in 32 bits, or it would run into the file id.
    const std::uint64_t tag = std::uint64_t{id_} << 32 | b;
    const std::size_t byte = std::size_t{k} * static_cast<std::size_t>(width_);

    // A hit: a slot of the set held this block, and was not refilled while
    // it was read. The tag that finds the slot is only a pointer; it counts
    // when read again after the sequence number, as the slot may have been
    // refilled in between.
    for (std::size_t w = 0; w < ways; ++w) {
        if (set.tag[w].load(std::memory_order_relaxed) != tag) continue;
        const std::uint64_t before = set.sequence[w].load(std::memory_order_acquire);
        // An odd number means another thread is filling the slot. Leaving the loop here is no
        // failure: the block is then loaded as on a miss.
        if ((before & 1) != 0 || set.tag[w].load(std::memory_order_relaxed) != tag) break;
        // Only the word that holds the entry is read. At two bytes a value, entry 13 starts at
        // byte 26, which is byte 2 of word 3; such an entry starts at an even byte and so never
        // straddles two words.
        const std::uint64_t word =
            std::atomic_ref(cache_->data_[(first + w) * slot_words + byte / 8])
                .load(std::memory_order_relaxed);
        // Keeps the read of the word before the second read of the sequence number. Without it a
        // word from a refill could pass as the old block's.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (set.sequence[w].load(std::memory_order_relaxed) != before) break;
        std::array<std::byte, 8> bytes{};
        std::memcpy(bytes.data(), &word, sizeof word);
        return entry_of(bytes.data() + byte % 8, 0);
    }

    // A miss: unpacked into this thread's buffer, then offered to an empty
    // slot of the set, else to a random one.
    thread_local std::array<std::uint64_t, slot_words> buffer;
    auto* unpacked = reinterpret_cast<std::byte*>(buffer.data());
    if (!load(b, unpacked)) return std::nullopt;
    const Entry e = entry_of(unpacked, k);
    // Must not be zero, since a xorshift generator would then give zero for ever.
    thread_local std::uint32_t random = 0x9E3779B9u;
    random ^= random << 13;
    random ^= random >> 17;
    random ^= random << 5;
    std::size_t w = random % ways;
    for (std::size_t empty = 0; empty < ways; ++empty)
        if (set.tag[empty].load(std::memory_order_relaxed) == 0) {
            w = empty;
            break;
        }
    std::uint64_t* words = cache_->data_.get() + (first + w) * slot_words;
    std::uint64_t sequence = set.sequence[w].load(std::memory_order_relaxed);
    // The exchange makes the number odd and so claims the slot for one thread. A thread that finds
    // it odd or loses the exchange does not wait; it returns its entry and leaves the block
    // uncached.
    if ((sequence & 1) == 0 &&
        set.sequence[w].compare_exchange_strong(sequence, sequence + 1, std::memory_order_acquire,
                                                std::memory_order_relaxed)) {
        // Orders the odd number before the tag and words that follow: a reader that sees a new
        // word also sees, after its own fence, that the number has moved on.
        std::atomic_thread_fence(std::memory_order_release);
        set.tag[w].store(tag, std::memory_order_relaxed);
        for (std::size_t x = 0; x < slot_words; ++x)
            std::atomic_ref(words[x]).store(buffer[x], std::memory_order_relaxed);
        // Even again and two higher than before, so a reader that began before the refill finds a
        // different number. The release makes the tag and words visible to whoever reads this
        // number.
        set.sequence[w].store(sequence + 2, std::memory_order_release);
    }
    return e;
}

// Throws TableError if a block cannot be loaded, so the caller never gets a table with gaps.
std::vector<Entry> TableFile::read_all(int threads) const {
    // Read at random by the generator, for captures: 2 MB pages asked for
    // before the memory is first touched.
    std::vector<Entry> values;
    reserve_huge(values, entries_);
    values.resize(entries_);
    const std::uint64_t blocks = offsets_.size() - 1;
    std::vector<std::vector<std::byte>> block(static_cast<std::size_t>(std::max(1, threads)),
                                              std::vector<std::byte>(slot_bytes));
    parallel_for(
        blocks, threads,
        [&](int worker, std::uint64_t begin, std::uint64_t end) {
            std::byte* const raw = block[static_cast<std::size_t>(worker)].data();
            for (std::uint64_t b = begin; b < end; ++b) {
                if (!load(b, raw)) throw TableError(name_ + " has changed since it was opened");
                const std::uint64_t first = b * block_entries;
                const auto n = static_cast<std::uint32_t>(raw_size(entries_, b, width_) /
                                                          static_cast<std::size_t>(width_));
                // Each block fills its own range of `values`, so the workers need no lock.
                for (std::uint32_t k = 0; k < n; ++k) values[first + k] = entry_of(raw, k);
            }
        },
        1);
    return values;
}

} // namespace morris::tables
