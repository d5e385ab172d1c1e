// The Morris engine behind the Engine interface: replays the record, answers
// from the endgame tables where they cover a decided position or a placing
// position, and otherwise searches with the limits of the level asked for.

#include "Engine.h"
#include "GameRecord.h"
#include "Levels.h"
#include "Placing.h"
#include "RootMove.h"
#include "Search.h"
#include "TableSet.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace {

using namespace morris::engine;
namespace tables = morris::tables;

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
        // The weak levels keep their blur: the tables are for the levels
        // that play their best.
        const tables::TableSet* set = search_limits.noise == 0 ? &table_set() : nullptr;
        if (set && set->empty()) set = nullptr;
        // A placing position is answered from the sectors whenever they and
        // the moving tables reach every move, drawn ones included: the search
        // does not see them.
        const tables::PlacingTables* placing = search_limits.noise == 0 ? placing_.get() : nullptr;
        if (placing && !game.position.all_placed())
            if (const auto choice = tables::placing_move(*placing, table_set(), game.position)) {
                report_choice(progress, *choice);
                return move_text(choice->move);
            }
        // A drawn position is searched, every line judged by the tables, for
        // the draw that gives the opponent the most chances to go wrong.
        const bool table_draw = set && drawn(*set, game.position);
        if (set && !table_draw)
            if (const auto choice = tables::table_move(*set, game.position, game.history)) {
                report_choice(progress, *choice);
                return move_text(choice->move);
            }
        search_.set_tables(set);
        Search::Progress report;
        if (progress) {
            report = [progress, table_draw](const SearchResult& r) {
                EngineInfo info;
                info.depth = r.depth;
                info.score = r.score;
                if (r.score >= mate_bound) info.mate_in = win_score - r.score;
                if (r.score <= -mate_bound) info.mate_in = -(win_score + r.score);
                // The tables know the outcome; the search only picks the draw.
                info.tables = table_draw && info.mate_in == 0;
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

    // "threads": the top level's search threads, 0 for one per core;
    // "tables": the directory of the endgame tables, "" for none.
    std::string setOption(const std::string& name, const std::string& value) override {
        if (name == "threads") return set_threads(value);
        if (name != "tables") return Engine::setOption(name, value);
        if (value.empty()) {
            tables_ = std::make_unique<tables::TableSet>();
            placing_.reset();
            return "no endgame tables";
        }
        try {
            auto set = std::make_unique<tables::TableSet>(value);
            std::string text = "endgame tables in '" + value + "': " + set->describe();
            auto placing = placing_in(value);
            if (placing) {
                const std::size_t sectors = tables::sectors_on_disk(value).size();
                text += ", and " + std::to_string(sectors) + " sector" + (sectors == 1 ? "" : "s") +
                        " of the placing phase";
            }
            tables_ = std::move(set);
            placing_ = std::move(placing);
            return text;
        } catch (const tables::TableError& e) {
            throw std::invalid_argument(e.what());
        }
    }

private:
    static void report_choice(EngineProgress* progress, const tables::RootChoice& choice) {
        if (!progress) return;
        EngineInfo info;
        const tables::Value v = choice.value;
        info.mate_in = v.kind == tables::Value::Win    ? v.distance
                       : v.kind == tables::Value::Loss ? -v.distance
                                                       : 0;
        info.score = v.kind == tables::Value::Draw ? 0
                     : info.mate_in > 0            ? win_score - v.distance
                                                   : -(win_score - v.distance);
        info.best = move_text(choice.move);
        info.tables = true;
        progress->update(info);
    }

    std::string set_threads(const std::string& value) {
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

    static bool drawn(const tables::TableSet& set, const Position& p) {
        if (!p.all_placed()) return false;
        const auto v = set.probe(p.board[p.side], p.board[p.side ^ 1]);
        return v && v->kind == tables::Value::Draw;
    }

    // The tables of setOption, else those of the default directory when it
    // opens without fault, else none; the placing phase's sectors with them
    // when the directory has the subdirectory of theirs.
    const tables::TableSet& table_set() {
        if (!tables_) {
            tables_ = std::make_unique<tables::TableSet>();
            try {
                const auto directory = tables::default_directory();
                if (!directory.empty() && std::filesystem::is_directory(directory)) {
                    *tables_ = tables::TableSet(directory);
                    placing_ = placing_in(directory);
                }
            } catch (const tables::TableError&) {
            } catch (const std::filesystem::filesystem_error&) {}
        }
        return *tables_;
    }

    static std::unique_ptr<tables::PlacingTables>
    placing_in(const std::filesystem::path& directory) {
        std::error_code error;
        if (!std::filesystem::is_directory(directory / tables::placing_directory, error))
            return nullptr;
        return std::make_unique<tables::PlacingTables>(directory);
    }

    Search search_;
    std::unique_ptr<tables::TableSet> tables_;
    std::unique_ptr<tables::PlacingTables> placing_; // null without a placing/ subdirectory
    std::string state_;
    std::vector<std::string> moves_;
};

} // namespace

extern "C" __attribute__((visibility("default"))) Engine* engine_create() {
    return new MorrisEngine();
}
