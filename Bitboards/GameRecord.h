// Reading a game record: the starting state text and the move texts played
// since, replayed on the engine's own rules with the history they build.
#pragma once

#include "MoveGeneration.h"
#include "Position.h"

#include <cctype>
#include <stdexcept>
#include <string>
#include <vector>

namespace morris::engine {

// Reads a state text as the module writes it ("0 9 9\n" and 24 place
// characters); an empty text is a new game. Throws std::invalid_argument.
inline Position read_state(const std::string& text) {
    Position p;
    if (!text.empty()) {
        if (text.size() < 30) throw std::invalid_argument("state text too short: '" + text + "'");
        auto digit = [&](std::size_t at, int last, const char* what) {
            const char c = text[at];
            if (c < '0' || c > '0' + last)
                throw std::invalid_argument(std::string("state text: bad ") + what + ": '" + c +
                                            "'");
            return c - '0';
        };
        p.side = digit(0, 1, "player to move");
        p.unplaced[0] = digit(2, 9, "unplaced count of player 0");
        p.unplaced[1] = digit(4, 9, "unplaced count of player 1");
        for (int i = 0; i < place_count; ++i) {
            const char c = text[6 + i];
            if (c == '0')
                p.board[0] |= bit(i);
            else if (c == '1')
                p.board[1] |= bit(i);
            else if (c != '.')
                throw std::invalid_argument(std::string("state text: bad place character: '") + c +
                                            "'");
        }
    }
    p.key = p.compute_key();
    return p;
}

// The state text of `p`, as the module's serialize() writes it.
inline std::string write_state(const Position& p) {
    std::string text = "0 0 0\n........................\n";
    text[0] = static_cast<char>('0' + p.side);
    text[2] = static_cast<char>('0' + p.unplaced[0]);
    text[4] = static_cast<char>('0' + p.unplaced[1]);
    for (int i = 0; i < place_count; ++i)
        if (p.board[0] & bit(i))
            text[6 + i] = '0';
        else if (p.board[1] & bit(i))
            text[6 + i] = '1';
    return text;
}

// The move that `text` names in `p`, decoded as the module decodes it
// (letters in either case, anything else names no place), or none when the
// module would refuse it.
inline Move find_move(const Position& p, const std::string& text) {
    if (text.size() != 3) return Move::none();
    auto place = [](char c) {
        const int upper = std::toupper(static_cast<unsigned char>(c));
        return upper >= 'A' && upper <= 'X' ? upper - 'A' : no_place;
    };
    const Move wanted{static_cast<std::uint8_t>(place(text[0])),
                      static_cast<std::uint8_t>(place(text[1])),
                      static_cast<std::uint8_t>(place(text[2]))};
    MoveList list;
    generate(p, list);
    for (Move m : list)
        if (m == wanted) return m;
    return Move::none();
}

// A game replayed from its record.
struct Replay {
    Position position;
    History history;
    Outcome last = Outcome::Continue; // what the last move of the record gave
};

// Throws std::invalid_argument when the state text is malformed or a move is
// one the module refuses (or cannot judge).
inline Replay replay(const std::string& state, const std::vector<std::string>& moves) {
    Replay r;
    r.position = read_state(state);
    for (std::size_t i = 0; i < moves.size(); ++i) {
        const Move m = find_move(r.position, moves[i]);
        if (m.is_none())
            throw std::invalid_argument("move " + std::to_string(i + 1) + " of the record, '" +
                                        moves[i] + "', is not legal in its position");
        r.position = play(r.position, m);
        r.last = r.history.after(r.position, m);
        if (r.last == Outcome::Broken)
            throw std::invalid_argument("move " + std::to_string(i + 1) + " of the record, '" +
                                        moves[i] + "', is made by a player who has already lost");
    }
    return r;
}

} // namespace morris::engine
