// The files of the state directory, read and written without following
// links: a link planted there never leads a read or a write elsewhere.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace web {

// Makes `dir` when it is missing (mode 0700). A directory that others may
// write is made its owner's alone, with a warning. Throws host::Failure
// (ExitCode::write_failure) when it is no directory or cannot be made so.
// Returns whether files can be written there (false on a read-only mount).
bool prepare_state_dir(const std::string& dir);

// Whether new files can be made in `dir` now.
bool state_dir_writable(const std::string& dir);

// The content of the regular file at `path`, at most `limit` bytes; nothing,
// with the reason in `problem`, when it is missing, a link or another
// non-regular file, larger, or unreadable.
std::optional<std::string> read_state_file(const std::string& path, std::size_t limit,
                                           std::string& problem);

// Replaces the file at `path` by `content` with the host's atomic writer
// (an exclusive temporary file beside it, flushed to the disk and renamed
// over it; the directory itself is its owner's alone). Refuses when `path`
// is a link or another non-regular file.
// Throws host::Failure (ExitCode::write_failure) naming the file and the
// reason; `path` is then as it was and no temporary file remains.
void write_state_file(const std::string& path, std::string_view content);

// Removes the file at `path` (a link is removed, never followed). Returns
// false, with the reason in `problem`, when that fails; a missing file is
// no failure.
bool remove_state_file(const std::string& path, std::string& problem);

} // namespace web
