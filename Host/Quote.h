// Writing texts from a module or a user so that every byte stays visible.
#pragma once

#include <string>
#include <string_view>

namespace host {

// Returns `text` between double quotes: printable ASCII as itself, except
// that `"` and `\` are preceded by `\`; line feed, carriage return and tab as
// \n, \r and \t; every other byte as \x and two lower-case hex digits.
std::string quote(std::string_view text);

} // namespace host
