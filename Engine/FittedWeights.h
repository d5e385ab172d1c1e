// The evaluation's weights fitted to the perfect values of the endgame
// tables (logistic regression of win, draw or loss on the features of
// evaluate()), one set per phase, as printed by morris_tune (the command and
// its figures are in the README). A piece is worth 100 in every phase; the
// placing set is fitted around the moving phase's value of a piece. Not the
// engine's default: in self-play at 100 ms a move they lost to the self-play
// weights (40.5 % over 400 games), most losses by blockade, and at one
// second a move scored 52.1 % +- 8.2 % over 48 games; morris_match
// plays them with fitted=1.
#pragma once

#include "Evaluation.h"

namespace morris::engine {

inline constexpr PhaseWeights fitted_weights = [] {
    Weights placing = default_weights;
    placing.piece = 100;
    placing.closed_mill = 182;
    placing.open_mill = 55;
    placing.ready_mill = 91;
    placing.mobility = -51;
    placing.blocked = 111;
    placing.flying = 0;
    placing.threat = 108;
    placing.shut_in = 49;
    placing.reopen = 98;
    placing.double_mill = 72;
    placing.steps_after = 66;
    placing.placing_mobility = placing.placing_blocked = 0; // in mobility and blocked
    Weights moving = default_weights;
    moving.piece = 100;
    moving.closed_mill = -3;
    moving.open_mill = 23;
    moving.ready_mill = 99;
    moving.mobility = 6;
    moving.blocked = 30;
    moving.flying = 0;
    moving.threat = 130;
    moving.shut_in = 15;
    moving.reopen = 129;
    moving.double_mill = 68;
    moving.steps_after = 0;
    moving.placing_mobility = moving.placing_blocked = 0; // in mobility and blocked
    Weights flying = default_weights;
    flying.piece = 100;
    flying.closed_mill = 55;
    flying.open_mill = -5;
    flying.ready_mill = 68;
    flying.mobility = 4;
    flying.blocked = -12;
    flying.flying = 162;
    flying.threat = 191;
    flying.shut_in = -1;
    flying.reopen = -20;
    flying.double_mill = 218;
    flying.steps_after = 0;
    flying.placing_mobility = flying.placing_blocked = 0; // in mobility and blocked
    return PhaseWeights{placing, moving, flying};
}();

} // namespace morris::engine
