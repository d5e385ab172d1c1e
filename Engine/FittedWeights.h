// The evaluation's weights fitted to the perfect values of the endgame
// tables (logistic regression of win, draw or loss on the features of
// evaluate()), one set per phase, as printed by morris_tune ("pulled"; the
// command and its figures are in the README): every weight fitted with a
// pull towards the self-play weights with the blockade features fitted on
// top of them. A piece is worth 100 in every phase; flying keeps the
// self-play weights. Not the engine's default: in self-play at 100 ms a move
// they score 50.0 % over 400 games against the self-play weights and lose
// more games by blockade; morris_match plays them with fitted=1.
#pragma once

#include "Evaluation.h"

namespace morris::engine {

inline constexpr PhaseWeights fitted_weights = [] {
    Weights placing = self_play_weights;
    placing.piece = 100;
    placing.closed_mill = 14;
    placing.open_mill = 10;
    placing.ready_mill = 42;
    placing.mobility = 25;
    placing.blocked = 24;
    placing.flying = 0;
    placing.threat = 101;
    placing.shut_in = 15;
    placing.reopen = -6;
    placing.double_mill = 32;
    placing.steps_after = -4;
    placing.placing_mobility = placing.placing_blocked = 0; // in mobility and blocked
    Weights moving = self_play_weights;
    moving.piece = 100;
    moving.closed_mill = 10;
    moving.open_mill = 11;
    moving.ready_mill = 58;
    moving.mobility = 17;
    moving.blocked = 21;
    moving.flying = 0;
    moving.threat = 106;
    moving.shut_in = 4;
    moving.reopen = 78;
    moving.double_mill = 113;
    moving.steps_after = 0;
    moving.placing_mobility = moving.placing_blocked = 0; // in mobility and blocked
    return PhaseWeights{placing, moving, self_play_weights};
}();

// The placing weights tapered by the pieces left to place, as printed by
// morris_tune --pull 0.3 --placing 1 ("tapered pulled"; the command and its
// figures are in the README): `start` with all 18 pieces to place, `end`
// with none left, both pulled towards the self-play weights with the
// blockade features fitted on top, a piece held at 100 at both ends. Once
// placed, the moving and flying sets of fitted_weights. Not the engine's
// default (in self-play at 100 ms a move 51.9 % +- 3.2 % over 400 games,
// no gain beyond the margin, see the README); morris_match plays them with
// fitted=2.
inline constexpr PhaseWeights tapered_weights = [] {
    Weights start = self_play_weights;
    start.piece = 100;
    start.closed_mill = 128;
    start.open_mill = -31;
    start.ready_mill = 0;
    start.mobility = 9;
    start.blocked = 53;
    start.flying = 0;
    start.threat = 137;
    start.shut_in = 54;
    start.reopen = 223;
    start.double_mill = 47;
    start.steps_after = 29;
    start.placing_mobility = start.placing_blocked = 0; // in mobility and blocked
    Weights end = self_play_weights;
    end.piece = 100;
    end.closed_mill = 84;
    end.open_mill = 41;
    end.ready_mill = 82;
    end.mobility = 16;
    end.blocked = 46;
    end.flying = 0;
    end.threat = 173;
    end.shut_in = 36;
    end.reopen = 52;
    end.double_mill = 78;
    end.steps_after = 23;
    end.placing_mobility = end.placing_blocked = 0; // in mobility and blocked
    return PhaseWeights::tapered(start, end, fitted_weights.moving, fitted_weights.flying);
}();

// The self-play weights with the features that see a blockade coming fitted
// on top of them to the results of the engine's own games (as printed by
// morris_tune --results ... --pull 1, "results on self-play"; the command
// and its figures are in the README), for placing and for moving; flying
// keeps the self-play weights. The engine's default since they won against
// the self-play weights at one second a move, the top level's default time
// (54.3 % over 560 games; 52.3 % over 1,000 at 100 ms; the README has the
// matches); morris_match plays them with fitted=3 and the self-play weights
// with fitted=0.
inline constexpr PhaseWeights results_weights = [] {
    Weights placing = self_play_weights;
    placing.shut_in = 10;
    placing.reopen = 41;
    placing.double_mill = 101;
    placing.steps_after = -6;
    Weights moving = self_play_weights;
    moving.shut_in = -2;
    moving.reopen = 79;
    moving.double_mill = 108;
    moving.steps_after = 0;
    return PhaseWeights{placing, moving, self_play_weights};
}();

// What the engine searches with unless told otherwise.
inline constexpr PhaseWeights engine_weights = results_weights;

} // namespace morris::engine
