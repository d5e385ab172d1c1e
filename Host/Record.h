// The game record: the state a game started from and every accepted move, as
// a plain text file. Replaying the moves from the start state rebuilds the
// game exactly, repetition history included, which the state text alone
// cannot do.
//
// The text, one item per line, every line ended by a line feed:
//
//     game-record 1
//     host-options 1 "--computer O --level 3"
//     state "0 9 9\n........................\n"
//     move " A."
//     move "AB."
//     end
//
// A start state and each move are written between double quotes, with the
// escapes of quote() (Quote.h): printable ASCII stands for itself, `\"` and
// `\\` for the quote and the backslash, `\n`, `\r` and `\t` for line feed,
// carriage return and tab, and `\xHH` (two hex digits, either case) for any
// byte. Any other byte inside the quotes, and anything outside this layout,
// is refused. The closing `end` line tells a complete record from a cut one.
// The host-options line is optional: how the host played the game (options
// separated by single spaces), with a version of its own; a reader that does
// not know it refuses the record at that line.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct GameRecord {
    std::string start_state;        // the state text given to game_create; empty for a new game
    std::vector<std::string> moves; // the accepted moves, oldest first, exactly as passed to move
    std::string host_options{};     // the host-options line's text; empty for none
};

class RecordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Returns the text of `record`. Any bytes in the start state and the moves
// are allowed.
std::string write_record(const GameRecord& record);

// Reads a text that write_record wrote. Throws RecordError with a message that
// names the line and what is wrong when `bytes` is not such a text, a cut one
// included. Works in one pass; what it allocates is bounded by a small multiple of
// the size of `bytes`.
GameRecord read_record(std::string_view bytes);

} // namespace host
