// Text for the terminal: its width, paragraphs wrapped to it, and what a
// module prints to standard output, caught so that it can be wrapped too.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace host {

// The columns of the terminal on standard output, or 80 when it is none.
std::size_t terminal_width();

// Wraps each line of `text` at `width` columns, breaking at spaces only (a
// word longer than a line stays whole); a line's leading spaces are kept
// as the indent of its continuation lines.
std::string wrap(const std::string& text, std::size_t width);

// Runs `body` with standard output going to an anonymous temporary file and
// returns what it wrote, up to 1 MiB; if no such file can be made, `body`
// writes to standard output as usual and the result is nullopt.
std::optional<std::string> capture_stdout(const std::function<void()>& body);

} // namespace host
