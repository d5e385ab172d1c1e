// What a front end says about a Morris game, in words and in marks, read from
// the module's own answers: its state text, the moves it accepts and the
// status it gives them. The rules stay in the module: every legal move comes
// from Game::move on a copy; the mills and lines come from ../Board.h.
// Used by the web board directly and by the terminal host through the
// presenter plugin (Interface/Presenter.h).
#pragma once

#include "Game.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morris_presenter {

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

// Makes a fresh copy of the game in the position to judge, repetition
// history included (so a draw is the module's own).
using GameCopy = std::function<std::unique_ptr<Game>()>;

// Every canonical three-character text that the module accepts in the
// position `copy` makes, each tried through Game::move on a fresh copy.
std::vector<LegalMove> legal_moves(const GameCopy& copy);

// The places of a move text, upper case; nullopt for no place.
struct MoveMarks {
    std::optional<char> from;
    char to = 0;
    std::optional<char> removed;
};
std::optional<MoveMarks> move_marks(const std::string& text);

using Mill = std::array<char, 3>;

// The mills of `board` whose three places hold pieces of one player.
std::vector<Mill> closed_mills(const std::string& board);

// The mills that `move`, played by the player to move in `before`, fills
// through the place it goes to.
std::vector<Mill> mills_closed_by(const Position& before, const std::string& move);

// The board coordinate of a place, file a-g and rank 1-7 as seen from X's
// side: "a7" for A, "a1" for V. Empty for a character that is no place.
std::string coordinate(char place);

// Why the game ended, in the web board's words: after Won the loser has two
// pieces left (placed and unplaced) or else cannot move; a draw is a
// repetition.
std::string end_reason(std::int32_t status, std::int32_t winner, const Position& position,
                       const std::string& loser_name);

// The players' names, indexed by player.
using Names = std::array<std::string, 2>;

// One sentence for a move that the module accepted, played by the player to
// move in `before`: "O moves from K to J, closes the mill A-J-V and removes
// X's piece on B." The pieces of `viewer` (0 or 1; -1 for nobody) are "your".
std::string describe_move(const Position& before, const std::string& move, const Names& names,
                          std::int32_t viewer);

// What an accepted move text did that its letters may not show: a character
// read as "no place", a mill closed without a removal. One sentence each.
std::vector<std::string> move_notes(const Position& before, const std::string& move,
                                    const Names& names);

// The end of a game in one sentence: "X wins: O is down to two pieces.",
// "O wins: X cannot move.", "Draw: the position after move 41 repeats the
// one after move 37." `states` are the state texts after each move, the
// start first (so the last is the final position); `status` and `winner`
// are those of the last move. Empty for Continue.
std::string end_sentence(std::int32_t status, std::int32_t winner,
                         const std::vector<std::string>& states, const Names& names);

// What a typed text stands for, read against the legal moves.
struct Reading {
    std::string move;        // the one legal move it names; empty when none or several
    std::int32_t status = 0; // the module's answer to `move`
    std::string message;     // for the player: the suggestion, or why there is none
};

// Reads `typed` as a place, two or three places (A, A-B, AB, ABC, with "-",
// "," or spaces between) in either case, places also as coordinates a1 to
// g7, and finds the legal moves it can mean. The message is empty when
// there is nothing to add to the module's own: a text of no places, or
// three characters (a move of their own) that no legal move matches.
Reading read_input(const std::string& typed, const std::vector<LegalMove>& legal);

// The marks of a move in a drawing that the module's renderBoard printed,
// added at the end of the line that shows each of its places: "F > T" (from
// F to T, both on that line), "F >" and "> T" (from F on one line to T on
// another), "< T" (placed on T), "x R" (removed from R), several on a line
// joined by ", ". A line shows a place when it is a picture and its key side
// by side and the key holds the place's letter, so the drawing's own key
// says where each place is. A place on no line, or on several, gets no mark,
// nor does a line that the mark would make longer than `width` columns;
// every character of the drawing is kept.
std::string mark_move(const std::string& drawing, const MoveMarks& marks, std::size_t width = 80);

// Examples of moves and the legend of the places with their coordinates.
std::string help_text();

} // namespace morris_presenter
