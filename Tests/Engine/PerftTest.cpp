// Perft of the engine against perft through the module, from the start and
// from middle-game, flying and repetition positions.

#include "Perft.h"
#include "BruteForce.h"
#include "GameRecord.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace morris::engine;

struct PerftCase {
    const char* name;
    const char* state;
    int depth; // as deep as perft through the module goes in about a second
};

// Names the case in test output.
void PrintTo(const PerftCase& c, std::ostream* out) { *out << c.name; }

class Perft : public testing::TestWithParam<PerftCase> {};

TEST_P(Perft, AgreesWithTheModule) {
    const PerftCase& c = GetParam();
    History history;
    const std::uint64_t engine = perft(read_state(c.state), history, c.depth);
    EXPECT_EQ(engine_testing::brute_force_perft(c.state, c.depth), engine);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, Perft,
    testing::Values(PerftCase{"Start", "0 9 9\n........................\n", 3},
                    PerftCase{"PlacingWithMills", "0 4 3\n00.1..0.1....1...0....1.\n", 2},
                    PerftCase{"LastPlacement", "1 0 1\n0.0.1.0.1.0.1.0.1.0.1.0.\n", 3},
                    PerftCase{"MiddleGame", "0 0 0\n00.11.0.1.0.1.0.1...01..\n", 3},
                    PerftCase{"OneSideFlies", "1 0 0\n0.0.1.0..0.1.0.1...0....\n", 2},
                    PerftCase{"BothFly", "0 0 0\n00.......1......1.0....1\n", 2},
                    PerftCase{"AllInMills", "0 0 0\n111000.........0.....111\n", 2},
                    PerftCase{"Repetition", "0 0 0\n...1..100.100..1........\n", 5}),
    [](const testing::TestParamInfo<PerftCase>& info) { return std::string(info.param.name); });

} // namespace
