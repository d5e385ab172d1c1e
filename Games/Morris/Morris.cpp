// Nine Men's Morris for two players, behind the Game interface.

// The board-text writer guards an invariant that no build may switch off.
#ifdef NDEBUG
#undef NDEBUG
#endif
#include <cassert>

#include "Board.h"
#include "Game.h"

#include <array>
#include <bit>
#include <cctype>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using morris::Bitboard;
using morris::count_places;
using morris::edges;
using morris::mills;

// Throws std::runtime_error naming `name` unless first <= value < end.
template <typename T>
void check_in_range(const T& value, const T& first, const T& end, const std::string_view& name) {
    if (first <= value && value < end) return;
    std::ostringstream message;
    if (!name.empty()) message << name << " contained an ";
    message << "invalid value: '" << value << "'\nallowed values: ";
    for (T i = first; i < end; ++i) message << i << ' ';
    message << '\n';
    throw std::runtime_error(message.str());
}

// Throws std::runtime_error naming `name` unless `value` is one of `allowed`.
template <typename T>
void check_in_range(const T& value, std::initializer_list<T> allowed,
                    const std::string_view& name) {
    for (const T& a : allowed)
        if (value == a) return;
    std::ostringstream message;
    if (!name.empty()) message << name << " contained an ";
    message << "invalid value: '" << value << "'\nallowed values: ";
    for (const T& a : allowed) message << a << ' ';
    message << '\n';
    throw std::runtime_error(message.str());
}

// The value of a state-text digit. Any byte is accepted; what is not a digit
// becomes a number that the range checks refuse.
std::uint32_t digit_value(char c) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)) - '0');
}

// The place a move character names, or 0 for none. A place letter is upper
// case in every locale and stays itself; any other byte may be the lower case
// of one in the current locale, so it goes through toupper.
Bitboard decode_place(char c) {
    const auto byte = static_cast<unsigned char>(c);
    const int upper = (byte >= 'A' && byte <= 'X') ? byte : std::toupper(byte);
    if (upper < 'A' || upper > 'X') return 0;
    return Bitboard{1} << (upper - 'A');
}

// The board key; the drawing of a position is the same picture with every
// letter replaced by the symbol of what stands on that place.
// clang-format off
constexpr std::string_view key_lines[] = {
    "A----------B----------C",
    "|          |          |",
    "|   D------E------F   |",
    "|   |      |      |   |",
    "|   |   G--H--I   |   |",
    "|   |   |     |   |   |",
    "J---K---L     M---N---O",
    "|   |   |     |   |   |",
    "|   |   P--Q--R   |   |",
    "|   |      |      |   |",
    "|   S------T------U   |",
    "|          |          |",
    "V----------W----------X",
};
// clang-format on

// How a state character is drawn: player 0 as X, player 1 as O.
char display_symbol(char state) {
    switch (state) {
    case '0': return 'X';
    case '1': return 'O';
    case '.': return ' ';
    default: return state;
    }
}

constexpr std::string_view move_help =
    "A move consists of three parts, represented as three characters, followed by a newline. The "
    "first character specifies the piece to move or a space or dot if an unplaced piece is used. "
    "The second character specifies the place to put the piece. The third character specifies an "
    "opponent's piece to remove, or a space or dot if this is not appropriate.";

MoveResult rejected(const char* message) { return {message, Invalid}; }

// Whether `pieces` fill one of the two mills through `place` (a single place).
bool in_mill(Bitboard place, Bitboard pieces) {
    bool found = false;
    for (Bitboard m : morris::mills_through[std::countr_zero(place)])
        if ((pieces & m) == m) found = true;
    return found;
}

// The places of every mill that `pieces` fill.
Bitboard complete_mills(Bitboard pieces) {
    Bitboard result = 0;
    for (Bitboard m : mills)
        if ((pieces & m) == m) result |= m;
    return result;
}

// Two bitboards: the pieces of player 0 and of player 1.
struct Position {
    Bitboard board[2];
    bool operator==(const Position&) const = default;
};

} // namespace

class Morris final : public Game {
public:
    struct impl;

    Morris(std::int32_t players, const std::string& state);
    ~Morris() override;

    std::string name() const override { return "Nine Men's Morris"; }
    std::int32_t currentPlayer() const override;
    MoveResult move(const std::string& move) override;
    std::string serialize() const override;
    std::string playerName(std::int32_t player) const override { return player == 0 ? "X" : "O"; }
    void renderBoard() const override;
    void expectedFormat() const override;

private:
    std::unique_ptr<impl> state_;
};

struct Morris::impl {
    std::uint32_t current_player = 0;
    std::uint32_t unplaced[2] = {9, 9};
    Bitboard board[2] = {0, 0};
    std::vector<Position> history;

    static std::unique_ptr<impl> read(const std::string& text);

    std::string serialize() const;
    std::string serialize_board() const;
    void serialize_board(char* out) const;
    std::int32_t is_final_state(std::int32_t& winner);
};

std::unique_ptr<Morris::impl> Morris::impl::read(const std::string& text) {
    if (text.size() < 30) throw std::runtime_error("Initial board state to small: '" + text + "'");
    auto record = std::make_unique<impl>();
    record->current_player = digit_value(text[0]);
    record->unplaced[0] = digit_value(text[2]);
    record->unplaced[1] = digit_value(text[4]);
    check_in_range(record->current_player, 0u, 2u, "Initial board current player");
    check_in_range(record->unplaced[0], 0u, 10u, "Initial board unplaced pieces of player 0");
    check_in_range(record->unplaced[1], 0u, 10u, "Initial board unplaced pieces of player 1");
    for (int i = 0; i < morris::place_count; ++i) {
        const char c = text[6 + i];
        check_in_range(c, {'1', '0', '.'}, "Initial board");
        if (c == '0') record->board[0] |= Bitboard{1} << i;
        if (c == '1') record->board[1] |= Bitboard{1} << i;
    }
    return record;
}

// Writes the 24 place characters, '0', '1' or '.', to `out`.
void Morris::impl::serialize_board(char* out) const {
    assert((board[0] & board[1]) == 0);
    for (int i = 0; i < morris::place_count; ++i) {
        const Bitboard mask = Bitboard{1} << i;
        out[i] = (board[0] & mask) ? '0' : (board[1] & mask) ? '1' : '.';
    }
}

std::string Morris::impl::serialize_board() const {
    std::string text(morris::place_count, '.');
    serialize_board(text.data());
    return text;
}

std::string Morris::impl::serialize() const {
    // Every count is a single digit, so the text always has this layout.
    std::string text = "0 0 0\n........................\n";
    text[0] = static_cast<char>('0' + current_player);
    text[2] = static_cast<char>('0' + unplaced[0]);
    text[4] = static_cast<char>('0' + unplaced[1]);
    serialize_board(text.data() + 6);
    return text;
}

// Decides, after the mover's move has been applied, whether the game is over.
// Records the position for the repetition draw once all pieces are placed.
// Inline in its one caller, move, of which it is the larger part.
inline std::int32_t Morris::impl::is_final_state(std::int32_t& winner) {
    const std::uint32_t mover = current_player;
    const std::uint32_t opponent = mover ^ 1;

    // Pieces still to place count as pieces.
    int loser = -1;
    if (unplaced[0] + count_places(board[0]) == 2)
        loser = 0;
    else if (unplaced[1] + count_places(board[1]) == 2)
        loser = 1;
    if (loser >= 0) {
        winner = loser ^ 1;
        // A move never costs the mover a piece, so the mover's own loss means
        // the game was already lost before this move.
        if (static_cast<std::uint32_t>(winner) != mover) throw std::runtime_error("Whoups.\n");
        return Won;
    }

    // An opponent with four or more pieces and nothing to place must be able
    // to step somewhere; with three or fewer it flies.
    if (unplaced[opponent] == 0 && count_places(board[opponent]) > 3) {
        bool can_move = false;
        for (Bitboard e : edges) {
            const Bitboard theirs = e & board[opponent];
            if (theirs != 0 && theirs != e && (e & board[mover]) == 0) {
                can_move = true;
                break;
            }
        }
        if (!can_move) {
            winner = static_cast<std::int32_t>(mover);
            return Won;
        }
    }

    if (unplaced[0] + unplaced[1] != 0) return Continue;

    const Position now{{board[0], board[1]}};
    for (const Position& seen : history) {
        if (seen == now) {
            winner = -1;
            return Draw;
        }
    }
    history.push_back(now);
    return Continue;
}

Morris::Morris(std::int32_t players, const std::string& state)
    : state_(state.empty() ? std::make_unique<impl>() : impl::read(state)) {
    if (players != 2) throw std::runtime_error("Only 2 players are supported");
}

Morris::~Morris() = default;

std::int32_t Morris::currentPlayer() const {
    return static_cast<std::int32_t>(state_->current_player);
}

std::string Morris::serialize() const { return state_->serialize(); }

MoveResult Morris::move(const std::string& move) {
    if (move.size() != 3) {
        std::ostringstream message;
        message << (move.size() > 3 ? "Move too long: " : "Move too short: ") << move.size();
        return {message.str(), Invalid};
    }

    impl& s = *state_;
    const std::uint32_t mover = s.current_player;
    if (mover > 1) throw std::out_of_range(std::to_string(mover));
    const std::uint32_t opponent = mover ^ 1;

    const Bitboard source = decode_place(move[0]);
    const Bitboard target = decode_place(move[1]);
    const Bitboard removal = decode_place(move[2]);

    // Each rejection is marked unlikely, so that an accepted move runs along
    // one straight path of code.
    const bool placing = s.unplaced[mover] > 0;
    if (placing) {
        if (source) [[unlikely]]
            return rejected("Place remaining pieces.");
    } else {
        if (!source) [[unlikely]]
            return rejected("You have to make a move.");
        if (!(source & s.board[mover])) [[unlikely]]
            return rejected("You can only move your own pieces.");
    }

    if (!target) [[unlikely]]
        return rejected("You have to move somewhere.");
    // The moving piece has left its source.
    const Bitboard occupied = (s.board[0] | s.board[1]) & ~source;
    if (target & occupied) [[unlikely]]
        return rejected("You have to move to a free place.");
    if (target == source) [[unlikely]]
        return rejected("Nope, you can't move to the previous position.");
    // Source and target differ here, so they are the ends of an edge exactly
    // when the target neighbours the source. Any other move is a flight, which
    // needs three pieces or fewer: only then are the pieces counted.
    if (!placing && !(morris::neighbour_table[std::countr_zero(source)] & target) &&
        count_places(s.board[mover]) > 3) [[unlikely]]
        return rejected("Nope, invalid move.");

    const Bitboard mine = (s.board[mover] & ~source) | target;
    // A mill closed without naming a removal changes nothing, so the mill test
    // waits for a removal.
    if (removal) {
        if (!in_mill(target, mine)) [[unlikely]]
            return rejected("Nice try, but invalid move.");
        const Bitboard theirs = s.board[opponent];
        if (!(removal & theirs)) [[unlikely]]
            return rejected("You have to kill a piece from your opponent.");
        // A piece in a mill is protected while the opponent has one outside
        // every mill.
        if (in_mill(removal, theirs) && (theirs & ~complete_mills(theirs))) [[unlikely]]
            return rejected("You may not kill part of a mill.");
    }

    if (placing) --s.unplaced[mover];
    s.board[mover] = mine;
    if (removal) {
        s.board[opponent] &= ~removal;
        s.history.clear();
    }

    std::int32_t winner = -1;
    const std::int32_t status = s.is_final_state(winner);
    s.current_player = opponent;
    return {std::string(), status};
}

void Morris::renderBoard() const {
    const impl& s = *state_;
    const std::uint32_t player = s.current_player;
    char board[morris::place_count];
    s.serialize_board(board);

    std::fputs("\nNine Men's Morris\n=================\n\n", stdout);
    for (int p = 0; p < 2; ++p) {
        if (s.unplaced[p] == 0) continue;
        std::printf("Player %d: ", p);
        for (std::uint32_t i = 0; i < s.unplaced[p]; ++i) std::putchar('0' + p);
        std::putchar('\n');
        std::fflush(stdout);
    }
    if (s.unplaced[0] != 0 || s.unplaced[1] != 0) {
        std::putchar('\n');
        std::fflush(stdout);
    }
    std::fputs("Current board situation on the left,\n"
               "letters for identifying the places on the right:\n\n",
               stdout);
    for (std::string_view key : key_lines) {
        char line[23];
        for (std::size_t i = 0; i < key.size(); ++i) {
            const char c = key[i];
            line[i] = (c >= 'A' && c <= 'X') ? display_symbol(board[c - 'A']) : c;
        }
        std::printf("%.23s            %.23s\n", line, key.data());
    }
    std::printf("\nPlayer %d's move (%c).\n", static_cast<int>(player),
                display_symbol(static_cast<char>('0' + player)));
}

void Morris::expectedFormat() const {
    std::printf("%.*s\n", static_cast<int>(move_help.size()), move_help.data());
    std::fflush(stdout);
}

extern "C" __attribute__((visibility("default"))) Game* game_create(std::int32_t players,
                                                                    const std::string& state) {
    return new Morris(players, state);
}
