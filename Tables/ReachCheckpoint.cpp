/*
 * Saves the reachable positions of one layer as bit arrays, one per sector, so that a long count
 * can go on from there. Writing fills a hidden temporary file, syncs it and only then links it to
 * its final name, so a file under that name is complete. Reading rebuilds the header that the same
 * start, pieces, layer and sectors would give, and refuses a file that differs in size, header or
 * checksum. Both directions therefore need the same sector list in the same order, and must feed
 * the checksum the words in file order.
 */
#include "ReachCheckpoint.h"

#include "Descriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace morris::tables {

namespace {

// The file, in native 64-bit words: the magic, start, pieces, layer, the
// number of sectors and of earlier layers; each sector's board counts and
// number of words; each earlier layer's number, orbits, positions and
// sectors; the bits; a checksum of all the words before it.
constexpr char magic_text[8] = {'M', 'R', 'E', 'A', 'C', 'H', '0', '1'};
constexpr std::size_t chunk_words = std::size_t{1} << 17; // 1 MB

// Copied as bytes, so the file begins with the text itself on a machine of either byte order; the
// numbers after it then fail to match if the order is foreign.
std::uint64_t magic() {
    std::uint64_t m = 0;
    std::memcpy(&m, magic_text, sizeof m);
    return m;
}

// The sum depends on the order of the words. Each step can be undone for a given word (an odd
// multiplier, then a shift and xor), so a change to a single word always changes the result.
struct Checksum {
    std::uint64_t h = 0x243F6A8885A308D3ull;
    void add(std::uint64_t w) {
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
};

// Strings built by appending: g++ 12 at -O3 misreads some "text" + string
// as overlapping copies.
std::string hidden_name(int start, int pieces, int layer) {
    // mkstemp replaces the six X's. The leading dot and the ending keep a leftover file from being
    // taken for a checkpoint by lowest_checkpoint.
    std::string name = ".";
    name += checkpoint_name(start, pieces, layer);
    name += ".XXXXXX";
    return name;
}

std::string quoted(const std::string& text) {
    std::string q = "'";
    q += text;
    q += '\'';
    return q;
}

// Reads errno, so it must run before any call that may change it, such as an unlink that cleans
// up.
std::string error_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// One bit per index, rounded up to whole words: 64 indices take 1 word, 65 take 2.
std::uint64_t words_of(const Sector& s) { return (TableIndex(s.mover, s.other).size() + 63) / 64; }

// Everything before the bits, as the start, pieces and layer give it (the
// counts of the earlier layers left as zeros).
std::vector<std::uint64_t> expected_header(int start, int pieces, int layer,
                                           const std::vector<Sector>& sectors) {
    std::vector<std::uint64_t> h{magic(),
                                 static_cast<std::uint64_t>(start),
                                 static_cast<std::uint64_t>(pieces),
                                 static_cast<std::uint64_t>(layer),
                                 sectors.size(),
                                 static_cast<std::uint64_t>(2 * start - layer)};
    for (const Sector& s : sectors) {
        h.push_back(static_cast<std::uint64_t>(s.mover));
        h.push_back(static_cast<std::uint64_t>(s.other));
        h.push_back(words_of(s));
    }
    // Four words for each layer above this one. From a start of 9, layer 15 follows layers 18, 17
    // and 16, so 2 * 9 - 15 = 3 layers and 12 words.
    h.resize(h.size() + 4 * static_cast<std::size_t>(2 * start - layer), 0);
    return h;
}

// Bytes of `n` words.
constexpr std::size_t bytes_of_words(std::size_t n) { return n * sizeof(std::uint64_t); }

} // namespace

std::string checkpoint_name(int start, int pieces, int layer) {
    std::string name = "reach-";
    name += std::to_string(start);
    name += '-';
    name += std::to_string(pieces);
    name += '-';
    name += std::to_string(layer);
    name += ".bits";
    return name;
}

// Each array in `bits` must have the word count that the header gives for its sector: only the
// number of arrays is compared here, and a file with other lengths is refused when read.
void write_checkpoint(const std::filesystem::path& directory, int start, int pieces, int layer,
                      const std::vector<Sector>& sectors, const std::vector<const ReachBits*>& bits,
                      const std::vector<LayerReach>& before) {
    std::error_code error;
    // An existing directory is no error, but a missing parent is, since only the last level is
    // made.
    std::filesystem::create_directory(directory, error);
    if (error)
        throw CheckpointWriteError("cannot make the directory '" + directory.string() +
                                   "': " + error.message());
    const std::filesystem::path target = directory / checkpoint_name(start, pieces, layer);
    // In the target's own directory, because link() cannot cross file systems. The string is not
    // const since mkstemp writes the chosen name into it.
    std::string temporary = (directory / hidden_name(start, pieces, layer)).string();
    Descriptor fd(::mkstemp(temporary.data())); // O_EXCL
    if (fd.get() < 0)
        throw CheckpointWriteError(
            error_text("cannot create a file in '" + directory.string() + "'"));

    std::vector<std::uint64_t> header = expected_header(start, pieces, layer, sectors);
    // The counts of the earlier layers are the header's tail, so they are filled in from there
    // over the zeros.
    std::size_t at = header.size() - 4 * before.size();
    for (const LayerReach& r : before) {
        header[at++] = static_cast<std::uint64_t>(r.layer);
        header[at++] = r.orbits;
        header[at++] = r.all;
        header[at++] = static_cast<std::uint64_t>(r.sectors);
    }
    Checksum sum;
    for (const std::uint64_t w : header) sum.add(w);
    bool written = before.size() == static_cast<std::size_t>(2 * start - layer) &&
                   bits.size() == sectors.size() &&
                   write_all(fd.get(), header.data(), bytes_of_words(header.size()));
    std::vector<std::uint64_t> chunk;
    chunk.reserve(chunk_words);
    for (std::size_t k = 0; written && k < bits.size(); ++k) {
        const ReachBits& b = *bits[k];
        // The words are atomics, so they are copied in pieces into a plain buffer that can be
        // written in one call.
        for (std::size_t i = 0; written && i < b.size(); i += chunk_words) {
            chunk.clear();
            for (std::size_t j = i; j < std::min(b.size(), i + chunk_words); ++j) {
                chunk.push_back(b[j].load(std::memory_order_relaxed));
                sum.add(chunk.back());
            }
            written = write_all(fd.get(), chunk.data(), bytes_of_words(chunk.size()));
        }
    }
    // mkstemp makes the file readable by its owner only, hence the fchmod. The fsync comes before
    // the link, so that the final name cannot point to contents that are not on disk yet.
    written = written && write_all(fd.get(), &sum.h, bytes_of_words(1)) &&
              ::fchmod(fd.get(), 0644) == 0 && ::fsync(fd.get()) == 0;
    // Kept because the close may overwrite the error of a failed write.
    const int saved = errno;
    // The close stands first so that it also runs after a failed write; release() gives up
    // ownership, so the descriptor is not closed a second time.
    if (::close(fd.release()) != 0 || !written) {
        errno = written ? errno : saved;
        const std::string message = error_text("cannot write '" + temporary + "'");
        ::unlink(temporary.c_str());
        throw CheckpointWriteError(message);
    }
    // link() refuses an existing file where rename() would replace it.
    if (::link(temporary.c_str(), target.c_str()) != 0) {
        const std::string message =
            errno == EEXIST
                ? quoted(target.string()) + " exists already; it is left as it is"
                : error_text("cannot move the checkpoint into '" + target.string() + "'");
        ::unlink(temporary.c_str());
        throw CheckpointWriteError(message);
    }
    ::unlink(temporary.c_str());
    // The name is on disk too before the layer counts as saved.
    const Descriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A failure here is reported although the checkpoint already has its name, so a later run may
    // still find it.
    if (dir.get() < 0 || ::fsync(dir.get()) != 0)
        throw CheckpointWriteError(error_text("cannot sync '" + directory.string() + "'"));
}

std::optional<int> lowest_checkpoint(const std::filesystem::path& directory, int start, int pieces,
                                     int last) {
    // Layers are counted downwards, so the lowest one found is the furthest progress. A link
    // counts as found too, and read_checkpoint then refuses it because it does not follow links.
    for (int layer = std::max(1, last); layer <= std::min(2 * start, max_layer); ++layer) {
        std::error_code error;
        if (std::filesystem::exists(std::filesystem::symlink_status(
                directory / checkpoint_name(start, pieces, layer), error)))
            return layer;
    }
    return std::nullopt;
}

// The arrays in `bits` must already have their sectors' sizes; they are filled in place. The
// checksum is known only at the end, so after an exception they may hold part of a damaged file
// and must not be used.
std::vector<LayerReach> read_checkpoint(const std::filesystem::path& directory, int start,
                                        int pieces, int layer, const std::vector<Sector>& sectors,
                                        const std::vector<ReachBits*>& bits) {
    const std::filesystem::path path = directory / checkpoint_name(start, pieces, layer);
    auto refuse = [&](const std::string& why) {
        return TableError("the checkpoint '" + path.string() + "' " + why +
                          "; remove it to count that layer again");
    };
    // Non-blocking, so that a pipe in its place cannot hang the open.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) throw refuse(error_text("cannot be opened"));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) throw refuse("is not a regular file");

    const std::vector<std::uint64_t> expected = expected_header(start, pieces, layer, sectors);
    // Header, bits and one word of checksum. Comparing the size first refuses a truncated or
    // overlong file before any array is touched.
    std::uint64_t words = expected.size() + 1;
    for (std::size_t k = 0; k < sectors.size(); ++k) words += bits[k]->size();
    if (static_cast<std::uint64_t>(st.st_size) != words * 8)
        throw refuse("has " + std::to_string(st.st_size) + " bytes, not the " +
                     std::to_string(words * 8) + " of its layer (truncated, or not a checkpoint)");

    std::vector<std::uint64_t> header(expected.size());
    if (!read_exactly(fd.get(), header.data(), bytes_of_words(header.size())))
        throw refuse("ends early");
    if (header[0] != magic()) throw refuse("is not a checkpoint of reachable positions");
    // The comparison stops before the earlier layers' counts, which are zeros in the expected
    // header but real numbers in the file.
    const std::size_t counts = expected.size() - 4 * static_cast<std::size_t>(2 * start - layer);
    if (!std::equal(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(counts),
                    header.begin()))
        throw refuse("was written for another start, pieces or layer");
    Checksum sum;
    for (const std::uint64_t w : header) sum.add(w);

    std::vector<std::uint64_t> chunk(chunk_words);
    for (std::size_t k = 0; k < sectors.size(); ++k) {
        ReachBits& b = *bits[k];
        for (std::size_t i = 0; i < b.size(); i += chunk_words) {
            const std::size_t n = std::min(b.size() - i, chunk_words);
            if (!read_exactly(fd.get(), chunk.data(), bytes_of_words(n)))
                throw refuse("ends early");
            for (std::size_t j = 0; j < n; ++j) {
                sum.add(chunk[j]);
                b[i + j].store(chunk[j], std::memory_order_relaxed);
            }
        }
        // Bits past the sector's last index would name no position.
        const std::uint64_t size = TableIndex(sectors[k].mover, sectors[k].other).size();
        // With 100 indices there are 2 words and 100 % 64 = 36, so bits 36 to 63 of the last word
        // must be zero. A multiple of 64 leaves no spare bits.
        if (size % 64 != 0 && !b.empty() &&
            b.back().load(std::memory_order_relaxed) >> (size % 64) != 0)
            throw refuse("is damaged (a bit past the end of a sector)");
    }
    std::uint64_t stored = 0;
    if (!read_exactly(fd.get(), &stored, bytes_of_words(1))) throw refuse("ends early");
    if (stored != sum.h) throw refuse("is damaged (its checksum differs)");

    std::vector<LayerReach> before;
    for (std::size_t at = counts; at < header.size(); at += 4) {
        const LayerReach r{static_cast<int>(header[at]), header[at + 1], header[at + 2],
                           static_cast<int>(header[at + 3])};
        // The layers must run down from 2 * start without a gap: 18, 17, 16 for a start of 9. An
        // orbit holds at least one position, so orbits cannot exceed positions, and two board
        // counts of 0 to 9 allow at most 100 sectors. That bound is tested on the full 64-bit
        // word, not on the narrowed int.
        if (r.layer != 2 * start - static_cast<int>(before.size()) || r.orbits > r.all ||
            header[at + 3] > std::uint64_t{max_pieces + 1} * (max_pieces + 1))
            throw refuse("is damaged (its counts of the earlier layers)");
        before.push_back(r);
    }
    return before;
}

} // namespace morris::tables
