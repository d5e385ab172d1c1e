// The Morris engine behind the Engine interface: replays the record, then
// searches with the limits of the level asked for.

#include "Engine.h"
#include "GameRecord.h"
#include "Levels.h"
#include "Search.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace morris::engine;

class MorrisEngine final : public Engine {
public:
    std::string name() const override { return "Morris engine 1.0"; }
    std::int32_t maxLevel() const override { return top_level; }

    std::string think(const std::string& state, const std::vector<std::string>& moves,
                      const EngineLimits& limits, EngineProgress* progress) override {
        const Replay game = replay(state, moves);
        if (game.last == Outcome::Won || game.last == Outcome::Draw) return {};
        const SearchLimits search_limits = limits_for(limits);
        Search::Progress report;
        if (progress) {
            report = [progress](const SearchResult& r) {
                EngineInfo info;
                info.depth = r.depth;
                info.score = r.score;
                if (r.score >= mate_bound) info.mate_in = win_score - r.score;
                if (r.score <= -mate_bound) info.mate_in = -(win_score + r.score);
                info.nodes = r.nodes;
                info.elapsed_ms = r.elapsed_ms;
                if (!r.best.is_none()) info.best = move_text(r.best);
                progress->update(info);
            };
        }
        const SearchResult result = search_.run(game.position, game.history, search_limits, report);
        return result.best.is_none() ? std::string() : move_text(result.best);
    }

private:
    Search search_;
};

} // namespace

extern "C" __attribute__((visibility("default"))) Engine* engine_create() {
    return new MorrisEngine();
}
