// Move lists of Nine Men's Morris games, played through the host in tests.
#pragma once

#include <string>
#include <vector>

namespace host_testing {

using Moves = std::vector<std::string>;

// All eighteen pieces placed. X closes the mills A-B-C, D-E-F, B-E-H and
// G-H-I and takes four pieces of O's; O is left with V, X, U, M and N.
inline const Moves placing = {" A.", " J.", " B.", " S.", " CJ", " P.", " D.", " V.", " E.",
                              " X.", " FS", " U.", " G.", " R.", " HP", " M.", " IR", " N."};

// After placing: X opens and closes A-B-C through O again and again, taking a
// piece each time, until O has two left.
inline const Moves to_win = {"CO.", "VW.", "OCW", "XW.", "CO.", "WV.",
                             "OCV", "UJ.", "CO.", "JU.", "OCU"};

// After placing: both step out and back, which brings back the position after
// the last placement.
inline const Moves to_draw = {"CO.", "VW.", "OC.", "WV."};

inline Moves concat(Moves first, const Moves& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The moves as lines of input.
inline std::string lines(const Moves& moves) {
    std::string text;
    for (const std::string& move : moves) text += move + "\n";
    return text;
}

} // namespace host_testing
