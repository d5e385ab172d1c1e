// Plays engine settings against each other with the module as referee:
//
//   morris_match --games 100 --a level=5 --b level=4 [--think MS] [--threads N]
//
// A side is a list of key=value settings: level, depth, think (ms), threads
// (of the search, default 1), and the evaluation weights by name (piece,
// closed_mill, open_mill, ready_mill, mobility, blocked, flying, threat,
// placing_mobility, placing_blocked, shut_in, reopen, double_mill,
// steps_after; each sets the weight of every phase, and with placing.,
// moving. or flying. before it of that phase alone; early. and late. taper
// the placing weights and set them at all pieces to place and at none left;
// a side starts from the engine's own weights, Engine/FittedWeights.h;
// fitted=0 starts from the self-play weights, fitted=1 from the weights
// fitted to the endgame tables per phase, fitted=2 from those with the
// placing weights tapered, fitted=3 from those fitted to the results of the
// engine's own games, which are the engine's). engine=PATH plays an engine library through Engine
// instead, such as one built from an older tree: weights do not apply, and threads, when given,
// goes to its "threads" setting (else it thinks on its own default). Side A plays X in even games
// and O in odd ones; each pair of games starts from the same few random placements. Prints the
// score of A with a 95 % confidence interval, and how many games each side won and lost by blockade
// (the loser left without a move; also in the progress line, for a match stopped early), and the
// mean and longest time each side took for a move (of the moves it thought about).
//
// With --record FILE, the quiet positions of the games (after the random
// opening, not right after a capture, no mill to close for the side to move)
// are written to FILE with each game's result, for morris_tune --results:
// written whole at the end through a temporary file and renamed, refused if
// FILE exists unless --replace 1 is given. The format is in ResultsFile.h.

#include "Engine.h"
#include "Files.h"
#include "FittedWeights.h"
#include "Game.h"
#include "GameRecord.h"
#include "Levels.h"
#include "ResultsFile.h"
#include "Search.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace morris::engine;

struct Side {
    EngineLimits limits;
    PhaseWeights weights = engine_weights;
    int threads = 0; // 0: not given
    std::string engine;
    std::string text;
};

// The weight of that name, or none.
int Weights::*weight_field(const std::string& name) {
    static const std::pair<const char*, int Weights::*> fields[] = {
        {"piece", &Weights::piece},
        {"closed_mill", &Weights::closed_mill},
        {"open_mill", &Weights::open_mill},
        {"ready_mill", &Weights::ready_mill},
        {"mobility", &Weights::mobility},
        {"blocked", &Weights::blocked},
        {"flying", &Weights::flying},
        {"threat", &Weights::threat},
        {"placing_mobility", &Weights::placing_mobility},
        {"placing_blocked", &Weights::placing_blocked},
        {"shut_in", &Weights::shut_in},
        {"reopen", &Weights::reopen},
        {"double_mill", &Weights::double_mill},
        {"steps_after", &Weights::steps_after},
    };
    for (const auto& [n, field] : fields)
        if (name == n) return field;
    return nullptr;
}

Side parse_side(const std::string& text, int think) {
    Side side;
    side.text = text;
    side.limits.time_ms = think;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        const auto eq = item.find('=');
        if (eq == std::string::npos) throw std::invalid_argument("setting without '=': " + item);
        const std::string key = item.substr(0, eq);
        if (key == "engine") {
            side.engine = item.substr(eq + 1);
            continue;
        }
        const int value = std::stoi(item.substr(eq + 1));
        if (key == "fitted") {
            // 0: the self-play weights; 1: those fitted to the tables, per
            // phase; 2: with the placing weights tapered; 3: fitted to the
            // results of games (the engine's default).
            if (value == 0)
                side.weights = self_play_weights;
            else if (value == 1)
                side.weights = fitted_weights;
            else if (value == 2)
                side.weights = tapered_weights;
            else if (value == 3)
                side.weights = results_weights;
            else
                throw std::invalid_argument("fitted is 0 to 3");
            continue;
        }
        if (key == "level")
            side.limits.level = value;
        else if (key == "depth")
            side.limits.depth = value;
        else if (key == "think")
            side.limits.time_ms = value;
        else if (key == "threads" && value >= 1)
            side.threads = value;
        else if (const auto field = weight_field(key))
            // A weight by name sets it in every phase.
            for (Weights* w : {&side.weights.placing, &side.weights.placing_end,
                               &side.weights.moving, &side.weights.flying})
                w->*field = value;
        else if (const auto dot = key.find('.');
                 dot != std::string::npos && weight_field(key.substr(dot + 1)) != nullptr) {
            // placing.NAME, moving.NAME or flying.NAME sets it in that phase
            // alone; early.NAME and late.NAME taper the placing weights and
            // set that end (all pieces to place, none left).
            const std::string phase = key.substr(0, dot);
            PhaseWeights& pw = side.weights;
            if ((phase == "early" || phase == "late") && !pw.taper) {
                pw.placing_end = pw.placing;
                pw.taper = true;
            }
            Weights* w = phase == "placing" || phase == "early" ? &pw.placing
                         : phase == "late"                      ? &pw.placing_end
                         : phase == "moving"                    ? &pw.moving
                         : phase == "flying"                    ? &pw.flying
                                                                : nullptr;
            if (!w) throw std::invalid_argument("unknown phase: " + phase);
            const auto field = weight_field(key.substr(dot + 1));
            w->*field = value;
            if (phase == "placing") pw.placing_end.*field = value;
        } else
            throw std::invalid_argument("unknown setting: " + key);
    }
    return side;
}

GameCreateFunction load_module(const char* path) {
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) throw std::runtime_error(std::string("cannot load module: ") + dlerror());
    void* symbol = dlsym(library, "game_create");
    if (!symbol) throw std::runtime_error(std::string("no game_create in ") + path);
    return reinterpret_cast<GameCreateFunction>(symbol);
}

// One player of a side for one worker thread: the engine library of the
// side, or the search compiled in.
class Player {
public:
    explicit Player(const Side& side) : search_(18) {
        if (side.engine.empty()) {
            search_.set_weights(side.weights);
            search_.set_threads(side.threads > 0 ? side.threads : 1);
            return;
        }
        void* library = dlopen(side.engine.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) throw std::runtime_error(std::string("cannot load engine: ") + dlerror());
        void* symbol = dlsym(library, "engine_create");
        if (!symbol) throw std::runtime_error("no engine_create in " + side.engine);
        engine_.reset(reinterpret_cast<EngineCreateFunction>(symbol)());
        if (side.threads > 0) engine_->setOption("threads", std::to_string(side.threads));
    }

    void new_game() { search_.forget(); }

    std::string think(const Replay& game, const std::vector<std::string>& moves,
                      const EngineLimits& limits) {
        if (engine_) return engine_->think("", moves, limits, nullptr);
        const SearchResult r = search_.run(game.position, game.history, limits_for(limits));
        return r.best.is_none() ? std::string() : move_text(r.best);
    }

private:
    Search search_;
    std::unique_ptr<Engine> engine_; // the library stays loaded to the end
};

constexpr int max_plies = 600; // then the game counts as drawn

// The time a side took for its moves, in milliseconds, and how many of
// them went past the budget by more than a few milliseconds.
struct Clock {
    static constexpr double grace_ms = 5;
    double total = 0, longest = 0;
    int moves = 0, late = 0;
    void add(double ms, int budget) {
        total += ms;
        longest = std::max(longest, ms);
        ++moves;
        late += budget > 0 && ms > budget + grace_ms;
    }
    void add(const Clock& other) {
        total += other.total;
        longest = std::max(longest, other.longest);
        moves += other.moves;
        late += other.late;
    }
};

struct GameEnd {
    double points; // of side A: 1, 0.5 or 0
    bool blockade; // won by leaving the loser no move, not by taking pieces
    int plies;
    Clock a, b;
    double x_points = 0.5; // of X, for the recorded positions
};

// Whether the search's static value of `p` means something: no capture just
// made and none to make at once by the side to move.
bool quiet(const Position& p, bool after_capture) { return !after_capture && !can_close_mill(p); }

// Plays one game to its end.
GameEnd play_game(GameCreateFunction create, const Side& a, const Side& b, int game,
                  int opening_plies, std::uint32_t seed, Player& player_a, Player& player_b,
                  std::vector<Position>* record) {
    player_a.new_game();
    player_b.new_game();
    std::unique_ptr<Game> referee(create(2, ""));
    const bool a_is_x = game % 2 == 0;
    std::mt19937 rng(seed + static_cast<std::uint32_t>(game / 2) * 7919u);
    std::vector<std::string> moves;
    Replay replay_state = replay("", {});
    Clock clock_a, clock_b;
    bool after_capture = false;
    const auto end = [&](double points, bool blockade, int plies) {
        GameEnd e{points, blockade, plies, clock_a, clock_b};
        e.x_points = a_is_x ? points : 1 - points;
        return e;
    };
    for (int ply = 0; ply < max_plies; ++ply) {
        const int player = referee->currentPlayer();
        if (record && ply >= opening_plies && quiet(replay_state.position, after_capture))
            record->push_back(replay_state.position);
        std::string move;
        if (ply < opening_plies) {
            MoveList list;
            generate(replay_state.position, list);
            move = move_text(list.moves[rng() % static_cast<unsigned>(list.size)]);
        } else {
            const bool a_moves = (player == 0) == a_is_x;
            const Side& side = a_moves ? a : b;
            Player& engine = a_moves ? player_a : player_b;
            EngineLimits limits = side.limits;
            limits.seed = seed * 31u + static_cast<std::uint32_t>(game);
            const auto begin = std::chrono::steady_clock::now();
            move = engine.think(replay_state, moves, limits);
            (a_moves ? clock_a : clock_b)
                .add(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                               begin)
                         .count(),
                     limits.time_ms);
            if (move.empty()) throw std::runtime_error("no move in a running game");
        }
        const MoveResult result = referee->move(move);
        if (result.status == Invalid)
            throw std::runtime_error("the module refused " + move + ": " + result.message);
        moves.push_back(move);
        const Move m = find_move(replay_state.position, move);
        after_capture = m.is_capture();
        replay_state.position = play(replay_state.position, m);
        replay_state.history.after(replay_state.position, m);
        const Position& now = replay_state.position;
        if (result.status == Won)
            return end(((player == 0) == a_is_x) ? 1.0 : 0.0, now.pieces(now.side) > 2, ply + 1);
        if (result.status == Draw) return end(0.5, false, ply + 1);
    }
    return end(0.5, false, max_plies);
}

int usage() {
    std::fputs(
        "usage: morris_match --games N --a SETTINGS --b SETTINGS [--think MS] [--threads N]\n"
        "                    [--opening PLIES] [--seed S] [--record FILE [--replace 1]]\n"
        "SETTINGS: level=L,depth=D,think=MS,threads=T, weights such as mobility=6\n"
        "          (of one phase: placing.mobility=6, moving., flying.; of the\n"
        "          tapered placing weights: early.mobility=6, late.), on top\n"
        "          of the engine's weights or of fitted=0 (self-play) to 3,\n"
        "          or engine=PATH to play an engine library\n",
        stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    int games = 100, think = 0, threads = 4, opening = 2;
    std::uint32_t seed = 1;
    std::string a_text = "level=10", b_text = "level=1", record_path;
    bool replace = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return usage();
        const std::string value = argv[++i];
        try {
            if (arg == "--games")
                games = std::stoi(value);
            else if (arg == "--a")
                a_text = value;
            else if (arg == "--b")
                b_text = value;
            else if (arg == "--think")
                think = std::stoi(value);
            else if (arg == "--threads")
                threads = std::stoi(value);
            else if (arg == "--opening")
                opening = std::stoi(value);
            else if (arg == "--seed")
                seed = static_cast<std::uint32_t>(std::stoul(value));
            else if (arg == "--record" && !value.empty())
                record_path = value;
            else if (arg == "--replace" && (value == "0" || value == "1"))
                replace = value == "1";
            else
                return usage();
        } catch (const std::exception&) {
            return usage();
        }
    }
    // A match of no games has no score to print.
    if (games < 1 || threads < 1 || think < 0 || opening < 0) return usage();
    try {
        const Side a = parse_side(a_text, think), b = parse_side(b_text, think);
        const bool recording = !record_path.empty();
        // Refused before the games rather than after them; the write at the
        // end refuses again if the file has appeared meanwhile.
        if (recording && !replace && host::file_id(record_path))
            throw std::runtime_error(record_path + " exists (--replace 1 writes over it)");
        std::vector<std::string> recorded(recording ? static_cast<std::size_t>(games) : 0);
        const GameCreateFunction create = load_module(MORRIS_MODULE_PATH);
        std::atomic<int> next{0};
        std::mutex lock;
        int wins = 0, draws = 0, losses = 0;
        int blockade_wins = 0, blockade_losses = 0;
        std::vector<int> blockade_plies;
        std::vector<double> points;
        Clock clock_a, clock_b;
        std::string failure;
        auto worker = [&] {
            std::unique_ptr<Player> player_a, player_b;
            for (int g; (g = next++) < games;) {
                GameEnd end{};
                std::vector<Position> positions;
                try {
                    if (!player_a) player_a = std::make_unique<Player>(a);
                    if (!player_b) player_b = std::make_unique<Player>(b);
                    end = play_game(create, a, b, g, opening, seed, *player_a, *player_b,
                                    recording ? &positions : nullptr);
                } catch (const std::exception& e) {
                    const std::lock_guard<std::mutex> guard(lock);
                    failure = e.what();
                    return;
                }
                if (recording)
                    recorded[static_cast<std::size_t>(g)] =
                        results_lines(g, end.x_points, positions);
                const std::lock_guard<std::mutex> guard(lock);
                const double p = end.points;
                points.push_back(p);
                clock_a.add(end.a);
                clock_b.add(end.b);
                (p == 1.0 ? wins : p == 0.0 ? losses : draws) += 1;
                if (end.blockade) {
                    (p == 1.0 ? blockade_wins : blockade_losses) += 1;
                    blockade_plies.push_back(end.plies);
                }
                // The line so far, with the blockades, for a match that is
                // stopped before its end.
                std::fprintf(stderr,
                             "\r%d/%d games: +%d =%d -%d, lost by blockade A %d, B %d, mean time "
                             "a move A %.1f, B %.1f ms",
                             static_cast<int>(points.size()), games, wins, draws, losses,
                             blockade_losses, blockade_wins,
                             clock_a.moves ? clock_a.total / clock_a.moves : 0.0,
                             clock_b.moves ? clock_b.total / clock_b.moves : 0.0);
            }
        };
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) pool.emplace_back(worker);
        for (auto& t : pool) t.join();
        std::fputc('\n', stderr);
        if (!failure.empty()) throw std::runtime_error(failure);
        if (recording) {
            std::string content = results_header;
            std::size_t count = 0;
            for (const std::string& lines : recorded) {
                content += lines;
                count += static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n'));
            }
            host::write_file_atomically(record_path, content,
                                        replace ? host::Existing::replace : host::Existing::refuse);
            std::fprintf(stderr, "%zu positions of %d games written to %s\n", count, games,
                         record_path.c_str());
        }

        const double n = static_cast<double>(points.size());
        double mean = 0, variance = 0;
        for (double p : points) mean += p / n;
        for (double p : points) variance += (p - mean) * (p - mean) / (n > 1 ? n - 1 : 1);
        const double margin = 1.96 * std::sqrt(variance / n);
        std::printf("A (%s) vs B (%s): %d games, +%d =%d -%d, score %.1f %% +- %.1f %% (95 %%)\n",
                    a.text.c_str(), b.text.c_str(), static_cast<int>(n), wins, draws, losses,
                    100 * mean, 100 * margin);
        std::sort(blockade_plies.begin(), blockade_plies.end());
        if (!blockade_plies.empty())
            std::printf("won by blockade: A %d, B %d (lost by blockade: A %d, B %d); plies %d to "
                        "%d, median %d\n",
                        blockade_wins, blockade_losses, blockade_losses, blockade_wins,
                        blockade_plies.front(), blockade_plies.back(),
                        blockade_plies[blockade_plies.size() / 2]);
        auto mean_ms = [](const Clock& c) { return c.moves ? c.total / c.moves : 0.0; };
        std::printf("time per move: A %.1f ms (longest %.1f, %d of %d moves more than %.0f ms "
                    "late), B %.1f ms (longest %.1f, %d of %d late)\n",
                    mean_ms(clock_a), clock_a.longest, clock_a.late, clock_a.moves, Clock::grace_ms,
                    mean_ms(clock_b), clock_b.longest, clock_b.late, clock_b.moves);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "morris_match: %s\n", e.what());
        return 1;
    }
    return 0;
}
