// Checks shared by the fuzz targets. A broken promise aborts, which libFuzzer
// reports as a crash together with the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "broken promise: %s\n", what.c_str());
    std::abort();
}

inline void require(bool condition, const std::string& what) {
    if (!condition) fail(what);
}

// Whether `text` has the layout that serialize writes: the player to move,
// two unplaced counts and 24 place characters, 31 characters in all.
inline bool well_formed_state(const std::string& text) {
    if (text.size() != 31) return false;
    if (text[0] != '0' && text[0] != '1') return false;
    for (int i : {2, 4})
        if (text[i] < '0' || text[i] > '9') return false;
    if (text[1] != ' ' || text[3] != ' ' || text[5] != '\n' || text[30] != '\n') return false;
    for (int i = 6; i < 30; ++i)
        if (text[i] != '0' && text[i] != '1' && text[i] != '.') return false;
    return true;
}

} // namespace fuzz
