/*
 * Converts a GameRecord to its line-based text and back. write_record appends the lines in a fixed
 * order, and read_record pulls them in that order from a Reader, which holds the unread rest of
 * the bytes and the current line number. Each line is fetched with next_line before quoted_item or
 * fail is used on it, because messages take their line number from that call. The first deviation
 * throws RecordError, so a caller gets a complete record or none.
 */
#include "Record.h"

#include "Quote.h"

#include <cstddef>
#include <optional>

namespace host {

namespace {

constexpr std::string_view header = "game-record 1";
// The bare keyword recognises the line; the longer options_version then decides whether its
// version can be read. Testing in that order tells an unknown version from an absent line.
constexpr std::string_view options_keyword = "host-options ";
constexpr std::string_view options_version = "host-options 1 ";
constexpr std::string_view state_keyword = "state ";
constexpr std::string_view move_keyword = "move ";
constexpr std::string_view end_line = "end";

// Returns 0 to 15, or -1 for a character that is no hex digit; quoted_item uses the same -1 for a
// digit missing at the end of the line.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Splits the record into lines and reads them, keeping the line number for
// the messages.
class Reader {
public:
    // Keeps a view, not a copy: the bytes must outlive the reader and the lines it hands out.
    explicit Reader(std::string_view bytes) : rest_(bytes) {}

    // The next line without its line feed, or nothing at the end of the text.
    std::optional<std::string_view> next_line() {
        if (rest_.empty()) return std::nullopt;
        // Counted before the checks, so that a failure below names the line being read.
        ++line_number_;
        const std::size_t end = rest_.find('\n');
        if (end == std::string_view::npos)
            fail("the record is cut off: the line has no line feed at its end");
        std::string_view line = rest_.substr(0, end);
        rest_.remove_prefix(end + 1);
        if (!line.empty() && line.back() == '\r')
            fail("the line ends with a carriage return; lines must end with a line feed alone");
        return line;
    }

    // Reads `keyword` followed by one quoted text that fills the rest of `line`.
    std::string quoted_item(std::string_view line, std::string_view keyword) {
        // The caller must have matched the keyword already: removing more characters than the line
        // has is undefined.
        line.remove_prefix(keyword.size());
        // The column of the opening quote, counted from 1: after "move " it is 6, so line[i]
        // stands in column 6 + i.
        std::size_t column = keyword.size() + 1;
        if (line.empty() || line.front() != '"')
            fail("expected a double quote after \"" +
                     std::string(keyword.substr(0, keyword.size() - 1)) + "\"",
                 column);
        std::string text;
        std::size_t i = 1;
        for (;;) {
            if (i >= line.size()) fail("the closing double quote is missing");
            const char c = line[i];
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"') break;
            if (c == '\\') {
                if (i + 1 >= line.size()) fail("the line ends inside an escape", column + i);
                const char e = line[i + 1];
                // Each known escape moves i past itself and continues the outer loop, so its
                // characters skip the raw-byte check below.
                switch (e) {
                case '"':
                    text += '"';
                    i += 2;
                    continue;
                case '\\':
                    text += '\\';
                    i += 2;
                    continue;
                case 'n':
                    text += '\n';
                    i += 2;
                    continue;
                case 'r':
                    text += '\r';
                    i += 2;
                    continue;
                case 't':
                    text += '\t';
                    i += 2;
                    continue;
                case 'x': {
                    // The bound is tested before each digit is read: a line that ends in \x4 gives
                    // low = -1 instead of a read past its end.
                    const int high = i + 2 < line.size() ? hex_value(line[i + 2]) : -1;
                    const int low = i + 3 < line.size() ? hex_value(line[i + 3]) : -1;
                    if (high < 0 || low < 0)
                        fail("\\x must be followed by two hex digits", column + i);
                    // For \x4a this is 4 * 16 + 10 = 74, the letter J.
                    text += static_cast<char>(high * 16 + low);
                    i += 4;
                    continue;
                }
                default:
                    fail("unknown escape: a backslash followed by " +
                             quote(std::string_view(&e, 1)),
                         column + i);
                }
            }
            if (byte < 0x20 || byte >= 0x7f)
                fail("the byte " + quote(std::string_view(&c, 1)) +
                         " must be written as an escape inside the quotes",
                     column + i);
            text += c;
            ++i;
        }
        // i stands on the closing quote, which has to be the last character of the line.
        if (i + 1 != line.size())
            fail("unexpected text after the closing double quote", column + i + 1);
        return text;
    }

    bool at_end() const { return rest_.empty(); }

    // Column 0 means that no column is named, which is unambiguous because columns count from 1.
    [[noreturn]] void fail(const std::string& what, std::size_t column = 0) const {
        std::string message = "line " + std::to_string(line_number_);
        if (column) message += ", column " + std::to_string(column);
        throw RecordError(message + ": " + what);
    }

private:
    std::string_view rest_;
    std::size_t line_number_ = 0;
};

bool starts_with(std::string_view line, std::string_view prefix) {
    return line.substr(0, prefix.size()) == prefix;
}

} // namespace

std::string write_record(const GameRecord& record) {
    std::string out;
    out += header;
    out += '\n';
    // The line is left out rather than written with an empty text, which read_record would refuse.
    if (!record.host_options.empty()) {
        out += options_version;
        out += quote(record.host_options);
        out += '\n';
    }
    out += state_keyword;
    out += quote(record.start_state);
    out += '\n';
    for (const std::string& move : record.moves) {
        out += move_keyword;
        out += quote(move);
        out += '\n';
    }
    out += end_line;
    out += '\n';
    return out;
}

GameRecord read_record(std::string_view bytes) {
    // Without this check next_line would return nothing, and dereferencing that result below would
    // be undefined.
    if (bytes.empty()) throw RecordError("the record is empty");
    Reader reader(bytes);

    const std::string_view first = *reader.next_line();
    if (first != header) {
        if (starts_with(first, "game-record "))
            reader.fail("unsupported record version; this host reads \"" + std::string(header) +
                        "\"");
        reader.fail("not a game record: the first line must be \"" + std::string(header) + "\"");
    }

    GameRecord record;
    // This may be the optional host-options line; if so, it is consumed and replaced by the line
    // after it.
    std::optional<std::string_view> state = reader.next_line();
    if (state && starts_with(*state, options_keyword)) {
        if (!starts_with(*state, options_version))
            reader.fail("unsupported host-options version; this host reads \"" +
                        std::string(options_version) + "\"...\"\"");
        record.host_options = reader.quoted_item(*state, options_version);
        if (record.host_options.empty()) reader.fail("the host-options text is empty");
        state = reader.next_line();
    }
    if (!state) reader.fail("the record is cut off after its first line");
    if (!starts_with(*state, state_keyword)) reader.fail("expected the start state: state \"...\"");
    record.start_state = reader.quoted_item(*state, state_keyword);

    for (;;) {
        const std::optional<std::string_view> line = reader.next_line();
        if (!line) reader.fail("the record is cut off: its last line must be \"end\"");
        if (*line == end_line) break;
        if (!starts_with(*line, move_keyword))
            reader.fail("expected a move: move \"...\", or \"end\"");
        record.moves.push_back(reader.quoted_item(*line, move_keyword));
    }
    // Even a blank line after "end" is refused, since its line feed leaves the rest non-empty.
    if (!reader.at_end()) reader.fail("unexpected text after the \"end\" line");
    return record;
}

} // namespace host
