#include "TableFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace morris::tables {

namespace {

std::uint64_t hash_bytes(std::uint64_t h, const Byte* p, std::size_t n) {
    constexpr std::uint64_t prime = 0x100000001B3ull;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * prime;
        h ^= h >> 29;
    }
    for (; i < n; ++i) h = (h ^ p[i]) * prime;
    return h;
}

std::uint64_t checksum(TableHeader header, const Byte* values, std::size_t n) {
    header.checksum = 0;
    std::uint64_t h = 0xCBF29CE484222325ull;
    h = hash_bytes(h, reinterpret_cast<const Byte*>(&header), sizeof header);
    return hash_bytes(h, values, n);
}

std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno); }

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

bool write_all(int fd, const void* data, std::size_t n) {
    const auto* p = static_cast<const Byte*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

} // namespace

std::string table_file_name(int mover, int other) {
    return std::to_string(mover) + "v" + std::to_string(other) + ".mtb";
}

void write_table(const std::filesystem::path& directory, int mover, int other,
                 const std::vector<Byte>& values, bool replace) {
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
    header.checksum = checksum(header, values.data(), values.size());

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
    std::string temporary = (directory / hidden).string();
    Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0)
        throw TableError(system_error("cannot create a file in '" + directory.string() + "'"));
    const bool written = write_all(fd.get(), &header, sizeof header) &&
                         write_all(fd.get(), values.data(), values.size()) &&
                         ::fchmod(fd.get(), mode) == 0 && ::fsync(fd.get()) == 0;
    const int saved = errno;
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
    if (!replace) ::unlink(temporary.c_str());
}

MappedTable::MappedTable(const std::filesystem::path& path, int mover, int other,
                         std::uint64_t entries) {
    const std::string name = "table '" + path.string() + "'";
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) throw TableError(system_error("cannot open " + name));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throw TableError(system_error("cannot read " + name));
    if (!S_ISREG(info.st_mode)) throw TableError(name + " is not a regular file");
    const std::uint64_t expected = sizeof(TableHeader) + entries;
    if (static_cast<std::uint64_t>(info.st_size) < sizeof(TableHeader))
        throw TableError(name + " is too short for a table header");
    TableHeader header{};
    if (::pread(fd.get(), &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header))
        throw TableError(system_error("cannot read " + name));
    if (std::memcmp(header.magic, table_magic, sizeof header.magic) != 0)
        throw TableError(name + " is not a Morris table");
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
    if (header.entries != entries || static_cast<std::uint64_t>(info.st_size) != expected)
        throw TableError(name + " has " + std::to_string(info.st_size) + " bytes; " +
                         std::to_string(expected) + " were expected (cut off or damaged)");
    length_ = static_cast<std::size_t>(expected);
    map_ = ::mmap(nullptr, length_, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (map_ == MAP_FAILED) {
        map_ = nullptr;
        throw TableError(system_error("cannot map " + name));
    }
    values_ = static_cast<const Byte*>(map_) + sizeof(TableHeader);
    if (checksum(header, values_, entries) != header.checksum) {
        ::munmap(map_, length_);
        map_ = nullptr;
        throw TableError(name + " is damaged: its checksum does not match");
    }
}

MappedTable::~MappedTable() {
    if (map_) ::munmap(map_, length_);
}

} // namespace morris::tables
