// Reading input files whole, and writing the game record so that a crash at
// any moment leaves either the old file or the new one.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// Input files (--state, --resume) larger than this are refused: a record of
// a very long game is a few hundred kilobytes.
constexpr std::size_t max_input_bytes = std::size_t{4} << 20; // 4 MiB

// Returns the whole content of the regular file at `path`. Throws Failure
// (ExitCode::missing_input) when it cannot be read or is no regular file
// (a FIFO or a device is refused without waiting on it), and
// (ExitCode::bad_data) when it is larger than max_input_bytes.
std::string read_file(const std::string& path);

// Throws Failure (ExitCode::usage) when `path` cannot name a file to save to:
// empty, or with a NUL, carriage return or line feed in it.
void check_save_name(std::string_view path);

// What to do when the file to write exists already.
enum class Existing {
    replace, // write over it
    refuse,  // leave it as it is: Failure (ExitCode::cant_create)
};

// What to do when the file to write is a symbolic link.
enum class Links {
    follow, // write the file it points to, as editors do
    refuse, // Failure (ExitCode::write_failure): for files of the program's own
};

// Writes `content` to the file at `path` atomically: into a new temporary
// file beside it, unnamed until it is complete (O_TMPFILE) where the file
// system allows, else of an unpredictable name created exclusively (so a
// planted file or link is never written through), flushed to the disk and
// renamed over `path`. A file replaced keeps its permission bits; a new one gets
// 0666 less the umask. A symbolic link at `path` is written through with
// Links::follow: the file it points to is replaced and the link stays; with
// Links::refuse it is refused (a link planted after that check is replaced
// by the rename, the file it points to untouched). The target must be a
// regular file or absent. Throws Failure naming the file
// and the reason (ExitCode::usage for a bad name, ExitCode::cant_create for
// an existing file with Existing::refuse, ExitCode::write_failure otherwise);
// `path` is then left as it was and no temporary file remains.
void write_file_atomically(const std::string& path, std::string_view content,
                           Existing existing = Existing::replace, Links links = Links::follow);

// For the tests of write_file_atomically: `named_temporary` takes the way
// of a system without O_TMPFILE or /proc/self/fd, and `before_create` is
// called with each name just before the writer creates it (a temporary
// name, or the target that Existing::refuse links at once).
struct FileWriterTesting {
    bool named_temporary = false;
    std::function<void(const std::string& name)> before_create;
};
void set_file_writer_testing(FileWriterTesting testing);

// Identifies a file on its file system, for telling whether two names are one
// file; nothing when `path` names no file (links are followed).
struct FileId {
    dev_t device;
    ino_t inode;
    bool operator==(const FileId&) const = default;
};
std::optional<FileId> file_id(const std::string& path);

// Waits for a write in progress to end and lets no other begin: for a
// program about to end on a signal, so that no temporary file is left.
void stop_file_writes();

} // namespace host
