// An engine for the game of adding to 21 whose every answer is known, so that
// the numbers of a match can be checked: level 2 (the top) moves to the
// totals 1, 5, 9, 13, 17 and 21, which wins for whoever reaches 5 first;
// level 1 always adds 2 (1 when 2 goes past 21).
#include "Engine.h"

#include <sstream>
#include <stdexcept>

namespace {

class TwentyOneEngine : public Engine {
public:
    std::string name() const override { return "Twenty-one engine"; }
    std::int32_t maxLevel() const override { return 2; }

    std::string think(const std::string& state, const std::vector<std::string>& moves,
                      const EngineLimits& limits, EngineProgress*) override {
        int player = 0;
        int total = 0;
        if (!state.empty()) {
            std::istringstream in(state);
            if (!(in >> player >> total)) throw std::invalid_argument("Not a state: " + state);
        }
        for (const std::string& move : moves) {
            if (move != "1" && move != "2" && move != "3")
                throw std::invalid_argument("Not a move: " + move);
            total += move[0] - '0';
        }
        if (total >= 21) return "";
        const bool top = limits.level <= 0 || limits.level >= maxLevel();
        if (top) {
            for (int add = 1; add <= 3; ++add)
                if ((total + add) % 4 == 1 && total + add <= 21) return std::to_string(add);
            return "1";
        }
        return total + 2 <= 21 ? "2" : "1";
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) Engine* engine_create() {
    return new TwentyOneEngine;
}
