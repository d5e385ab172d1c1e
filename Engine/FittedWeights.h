// The evaluation's weights fitted to the perfect values of the endgame
// tables (logistic regression of win, draw or loss on the features of
// evaluate()), made by
//
//   morris_tables: snakemake -s Tables/Snakefile --cores 2 --config pieces=10 dir=DIR
//   build/bin/morris_tune --tables DIR --positions 1000000 --pieces 6-10 --seed 1
//
// which printed the weights below and a sign agreement with the tables on
// 48,386 decided held-out positions of 85.7 % for default_weights, 88.3 %
// for these. The tables hold the moving phase alone, so the weights of
// placing are the defaults'. Not yet the engine's default: a match has to
// show that they win in play first (morris_match's setting fitted=1).
#pragma once

#include "Evaluation.h"

namespace morris::engine {

inline constexpr Weights fitted_weights = [] {
    Weights w = default_weights;
    w.piece = 100;
    w.closed_mill = 65;
    w.open_mill = 4;
    w.ready_mill = 92;
    w.mobility = 4;
    w.blocked = 19;
    w.flying = 13;
    w.threat = 393;
    return w;
}();

} // namespace morris::engine
