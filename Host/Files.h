// Reading input files whole, and writing the game record so that a crash at
// any moment leaves either the old file or the new one.
#pragma once

#include <string>
#include <string_view>

namespace host {

// Returns the whole content of the file at `path`. Throws Failure
// (ExitCode::missing_input) naming the file and the reason.
std::string read_file(const std::string& path);

// Replaces the file at `path` by `content`: writes a temporary file beside it,
// flushes it to the disk and renames it over `path`. Throws Failure
// (ExitCode::write_failure) naming the file and the reason; `path` is then
// left as it was.
void write_file_atomically(const std::string& path, std::string_view content);

} // namespace host
