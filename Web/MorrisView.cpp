/*
 * Works out what the board page shows from the module's answers: the position, the legal moves,
 * the closed mills and why a game ended. One numbering ties it together: place 0 is A, and a
 * place's number is both its index in the board string and its bit in a mill mask. read_position
 * checks the board's length and counts the pieces that end_reason relies on.
 */
#include "MorrisView.h"

#include "Board.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace web {

namespace {

char letter(int place) { return static_cast<char>('A' + place); }

// The cast matters because toupper is undefined for a negative char. The upper bound is one past
// the last place's letter, and '.' gives no place.
std::optional<char> place_of(char c) {
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper >= 'A' && upper < letter(morris::place_count)) return upper;
    return std::nullopt;
}

} // namespace

Position read_position(const std::string& state_text) {
    Position position;
    int player = 0;
    int first = 0;
    int second = 0;
    // One byte more than the places, for the terminator that sscanf writes.
    char board[morris::place_count + 1] = {};
    // NOLINTNEXTLINE(cert-err34-c): the fields are checked below
    if (std::sscanf(state_text.c_str(), "%d %d %d %24s", &player, &first, &second, board) != 4 ||
        std::char_traits<char>::length(board) != morris::place_count || player < 0 || player > 1)
        throw std::runtime_error("the module's state text is not in the expected format");
    position.to_move = player;
    position.unplaced = {first, second};
    position.board = board;
    for (const char c : position.board) {
        if (c == '0') ++position.on_board[0];
        if (c == '1') ++position.on_board[1];
    }
    return position;
}

// Tries 25 sources, 24 targets and 25 removals, 15000 texts in all, with -1 standing for '.'. One
// copy serves for all refused texts, which relies on an Invalid move leaving the game as it was;
// each accepted text costs another replay.
std::vector<LegalMove> legal_moves(const host::GameSession& session) {
    const std::size_t ply = session.record().moves.size();
    std::unique_ptr<Game> copy = session.game_at(ply);
    std::vector<LegalMove> legal;
    std::string text(3, '.');
    for (int source = -1; source < morris::place_count; ++source) {
        text[0] = source < 0 ? '.' : letter(source);
        for (int target = 0; target < morris::place_count; ++target) {
            text[1] = letter(target);
            for (int removal = -1; removal < morris::place_count; ++removal) {
                text[2] = removal < 0 ? '.' : letter(removal);
                const MoveResult result = copy->move(text);
                if (result.status == Invalid) continue;
                legal.push_back({text, result.status});
                // The copy has moved on; the next text needs the position again.
                copy = session.game_at(ply);
            }
        }
    }
    return legal;
}

std::optional<MoveMarks> move_marks(const std::string& text) {
    if (text.size() != 3) return std::nullopt;
    // Only the target is required: "AD." gives from A, to D and nothing removed, while '.' in the
    // middle gives nullopt.
    const std::optional<char> to = place_of(text[1]);
    if (!to) return std::nullopt;
    return MoveMarks{place_of(text[0]), *to, place_of(text[2])};
}

std::vector<std::array<char, 3>> closed_mills(const std::string& board) {
    std::vector<std::array<char, 3>> closed;
    for (const morris::Bitboard mill : morris::mills) {
        std::array<char, 3> places{};
        std::size_t found = 0;
        // Bits are read upwards, so the places come out in letter order: a mask of 7 would give A,
        // B and C.
        for (int p = 0; p < morris::place_count; ++p)
            if (mill >> p & 1) places.at(found++) = letter(p);
        const char owner = board.at(static_cast<std::size_t>(places[0] - 'A'));
        if (owner == '.') continue;
        bool same = true;
        for (const char p : places)
            same = same && board.at(static_cast<std::size_t>(p - 'A')) == owner;
        if (same) closed.push_back(places);
    }
    return closed;
}

std::string end_reason(std::int32_t status, std::int32_t winner, const Position& position,
                       const std::string& loser_name) {
    if (status == Draw) return "A position repeated since the last capture.";
    if (status != Won || winner < 0 || winner > 1) return "";
    const auto loser = static_cast<std::size_t>(1 - winner);
    // Unplaced pieces count too: 2 on the board and 1 unplaced make 3, so that loser was blocked.
    if (position.on_board.at(loser) + position.unplaced.at(loser) <= 2)
        return loser_name + " is down to two pieces.";
    return loser_name + " cannot move.";
}

} // namespace web
