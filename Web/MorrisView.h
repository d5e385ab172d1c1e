// What the board page shows of a Morris game, read from the module's own
// answers: the state text, the moves it accepts and the status it gives. The
// rules stay in the module; the mills come from Games/Morris/Board.h.
#pragma once

#include "GameSession.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace web {

// The module's state text, read: "P U0 U1\n" and one character per place.
struct Position {
    std::int32_t to_move = 0;
    std::array<std::int32_t, 2> unplaced{};
    std::array<std::int32_t, 2> on_board{};
    std::string board; // 24 characters, '0', '1' or '.', places A to X
};

// Throws std::runtime_error when `state_text` is not in the module's format.
Position read_position(const std::string& state_text);

struct LegalMove {
    std::string text;       // canonical: source or '.', target, removal or '.'
    std::int32_t status{0}; // the module's answer: Continue, Won or Draw
};

// Every canonical three-character text that the module accepts after the
// moves of `session`, tried through Game::move on a copy rebuilt by replay
// (so the repetition history, and with it a draw, is the module's own).
std::vector<LegalMove> legal_moves(const host::GameSession& session);

// The places of a move text, upper case; nullopt for no place.
struct MoveMarks {
    std::optional<char> from;
    char to = 0;
    std::optional<char> removed;
};
std::optional<MoveMarks> move_marks(const std::string& text);

// The mills of `board` whose three places hold pieces of one player.
std::vector<std::array<char, 3>> closed_mills(const std::string& board);

// Why the game ended, for people: after Won the loser has two pieces left
// (placed and unplaced) or else cannot move; a draw is a repetition.
std::string end_reason(std::int32_t status, std::int32_t winner, const Position& position,
                       const std::string& loser_name);

} // namespace web
