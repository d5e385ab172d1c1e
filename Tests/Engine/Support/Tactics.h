// Positions with one right kind of answer, for the engine on one thread and on
// several.
#pragma once

#include "Game.h"
#include "LoadedModule.h"

#include <ostream>
#include <string>
#include <vector>

namespace engine_testing {

struct Tactic {
    const char* name;
    std::string state;
    int expected_status; // what the module says to the engine's move
    bool removes;        // whether that move must take a piece
};

inline void PrintTo(const Tactic& t, std::ostream* out) { *out << t.name; }

inline std::vector<Tactic> tactics() {
    using testing_support::state;
    return {
        // O threatens T-Q to close P-Q-R; X closes A-B-C first and takes a piece.
        Tactic{"CloseAMill", state(0, 0, 0, "ABOS", "GIPRT"), Continue, true},
        // O is down to three pieces: the mill leaves it with two.
        Tactic{"TwoPieceWin", state(0, 0, 0, "ABOS", "GPW"), Won, true},
        // O's corners can only go to W; T-W shuts them in.
        Tactic{"WinByBlocking", state(0, 0, 0, "BJOT", "ACVX"), Won, false},
        // While placing, two unplaced pieces and one on the board count as three.
        Tactic{"TwoPieceWinWhilePlacing", state(0, 2, 1, "AB", "DG"), Won, true},
    };
}

// A forced win of X in seven plies.
inline const char* const forced_win_in_seven = "0 0 0\n..0.0...0.0.00.1.0111...\n";

} // namespace engine_testing
