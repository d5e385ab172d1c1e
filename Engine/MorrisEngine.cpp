// The Morris engine behind the Engine interface: replays the record, then
// searches with the limits of the level asked for.

#include "Engine.h"
#include "GameRecord.h"
#include "Levels.h"
#include "Search.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace morris::engine;

class MorrisEngine final : public Engine {
public:
    std::string name() const override { return "Morris engine 1.0"; }
    std::int32_t maxLevel() const override { return top_level; }

    MorrisEngine() { search_.set_threads(0); }

    std::string think(const std::string& state, const std::vector<std::string>& moves,
                      const EngineLimits& limits, EngineProgress* progress) override {
        const Replay game = replay(state, moves);
        if (game.last == Outcome::Won || game.last == Outcome::Draw) return {};
        // What the table learnt is kept for the next move of the same game only.
        if (state != state_ || moves.size() < moves_.size() ||
            !std::equal(moves_.begin(), moves_.end(), moves.begin()))
            search_.forget();
        state_ = state;
        moves_ = moves;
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

    void stop() override { search_.stop(); }

    std::string setOption(const std::string& name, const std::string& value) override {
        if (name != "threads") return Engine::setOption(name, value);
        constexpr int most = 1024;
        if (value.empty() || value.size() > 4 ||
            !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            std::stoi(value) > most)
            throw std::invalid_argument("threads: \"" + value + "\" is not a number from 0 to " +
                                        std::to_string(most) + ".");
        search_.set_threads(std::stoi(value));
        return "The top level searches on " + std::to_string(search_.threads()) + " thread" +
               (search_.threads() == 1 ? "" : "s") + ".";
    }

private:
    Search search_;
    std::string state_;
    std::vector<std::string> moves_;
};

} // namespace

extern "C" __attribute__((visibility("default"))) Engine* engine_create() {
    return new MorrisEngine();
}
