// The evaluation's weights fitted to the perfect values of the endgame
// tables (logistic regression of win, draw or loss on the features of
// evaluate()), one set per phase, made by morris_tune (see the README).
#pragma once

#include "Evaluation.h"

namespace morris::engine {

inline constexpr PhaseWeights fitted_weights = [] {
    Weights moving = default_weights;
    moving.piece = 100;
    moving.closed_mill = 65;
    moving.open_mill = 4;
    moving.ready_mill = 92;
    moving.mobility = 4;
    moving.blocked = 19;
    moving.flying = 13;
    moving.threat = 393;
    return PhaseWeights{default_weights, moving, moving};
}();

} // namespace morris::engine
