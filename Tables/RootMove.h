// The move the tables give at the root of a game, with the game's history in
// mind: the values hold for a board seen for the first time, so a move onto
// a board seen since the last capture counts as the draw it is. Hence a won
// position is won by a move that does not repeat and after which the
// opponent cannot repeat either (the same board with the other player to
// move counts), a lost one is saved by a repetition where there is one, and
// a drawn one is held by the drawing move that leaves the opponent the
// fewest replies that do not lose.
//
// A placing position cannot recur, so its move needs no history: the best
// by the placing sectors and, after the last placement, the moving tables,
// the draws told apart in the same way.
#pragma once

#include "Placing.h"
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

// The move of a position with pieces still to place; none when all are
// placed, or when a move leads where neither the sectors nor the moving
// tables reach.
std::optional<RootChoice> placing_move(const PlacingTables& placing, const TableSet& moving,
                                       const engine::Position& root);

} // namespace morris::tables
