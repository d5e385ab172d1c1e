// A second, deliberately plain implementation of the rules, for comparison with
// the module in random games.
//
// It shares nothing with the module on purpose: the board is an array of 24
// characters, every rule is an explicit loop, and the neighbours and mills come
// from parsing a picture of the board, not from the module's tables. A fault
// in either implementation then shows up as a difference between the two.
#pragma once

#include <string>
#include <vector>

namespace model {

// What one call of move() gave: a result, or the text of the exception.
struct Outcome {
    bool threw = false;
    std::string error; // what() of the exception when threw
    int status = 0;
    std::string message;

    bool operator==(const Outcome&) const = default;
};

class SimpleMorris {
public:
    // A game from a state text that the module accepts; empty for a new game.
    explicit SimpleMorris(const std::string& state = "");

    Outcome move(const std::string& text);
    std::string serialize() const;
    int current_player() const { return player_; }

    // Every accepted move of the player to move as (source, target, removal),
    // places counted from 0 and -1 for none.
    struct Move {
        int source;
        int target;
        int removal;
    };
    std::vector<Move> legal_moves() const;

    // Returns the reason a move is refused, or an empty text when it is legal.
    std::string judge(int source, int target, int removal) const;

private:
    int player_ = 0;
    int unplaced_[2] = {9, 9};
    char cell_[24] = {};            // '0', '1' or '.'
    std::vector<std::string> seen_; // board texts since the last capture

    int pieces_on_board(char who) const;
    bool can_step(char who) const;
};

// The board as the model reads it from its picture.
struct Geometry {
    bool adjacent[24][24] = {};
    int mill_count = 0;
    int mill[16][3] = {};
};
const Geometry& geometry();

// The place a move character names, or -1.
int place_of(char c);

} // namespace model
