// Writing texts from a module or a user so that every byte stays visible.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

// Returns `text` between double quotes: printable ASCII as itself, except
// that `"` and `\` are preceded by `\`; line feed, carriage return and tab as
// \n, \r and \t; every other byte as \x and two lower-case hex digits.
std::string quote(std::string_view text);

// As quote, but of the first `limit` bytes only when the text is longer,
// followed by "..." and the whole length: for messages about outside texts.
std::string quote_prefix(std::string_view text, std::size_t limit = 40);

} // namespace host
