// The move the tables give at the root of a game, with the game's history in
// mind: the values hold for a board seen for the first time, so a move onto
// a board seen since the last capture counts as the draw it is. Hence a won
// position is won by a move that does not repeat, a lost one is saved by a
// repetition where there is one, and a drawn one is held by the drawing move
// that leaves the opponent the fewest replies that do not lose.
#pragma once

#include "Position.h"
#include "TableSet.h"
#include "Value.h"

#include <optional>

namespace morris::tables {

struct RootChoice {
    engine::Move move;
    Value value; // of the root for the player to move, after that move
};

// None when the tables do not cover the root and every move from it.
std::optional<RootChoice> table_move(const TableSet& set, const engine::Position& root,
                                     const engine::History& history);

} // namespace morris::tables
