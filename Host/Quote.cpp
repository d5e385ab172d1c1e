/*
 * Turns arbitrary bytes into a single line of printable ASCII; quote_prefix shortens the input
 * first and leaves the escaping to quote.
 */
#include "Quote.h"

namespace host {

std::string quote(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char c : text) {
        // Where char is signed, a byte such as 0xe9 is negative; as unsigned it fails the range
        // test and comes out as \xe9, with 14 and 9 as the indexes into hex.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte >= 0x20 && byte < 0x7f) {
                out += c;
            } else {
                out += "\\x";
                out += hex[byte >> 4];
                out += hex[byte & 0xf];
            }
        }
    }
    out += '"';
    return out;
}

std::string quote_prefix(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return quote(text);
    return quote(text.substr(0, limit)) + "... (" + std::to_string(text.size()) + " bytes)";
}

} // namespace host
