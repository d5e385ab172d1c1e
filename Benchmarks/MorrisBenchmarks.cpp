// Benchmarks of the module through Game, loaded with dlopen, next to the bare
// limit of the board design. Each figure is the time of one call.
#include "BareLimit.h"
#include "Module.h"
#include "RatioReporter.h"
#include "RecordedGames.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

using namespace bench;
using Clock = std::chrono::steady_clock;

// ----- Replays of the recorded random games

// Replays every recorded game on fresh objects and throws unless the module
// answers as it did when the games were recorded.
void check_replay(const std::vector<RecordedGame>& games) {
    for (const RecordedGame& g : games) {
        GamePtr game = make_game();
        for (std::size_t i = 0; i < g.moves.size(); ++i)
            if (game->move(g.moves[i]).status != g.statuses[i])
                throw std::runtime_error("replay differs from the recording at " + g.moves[i]);
    }
}

std::vector<std::vector<bare::Move>> decoded_games(const std::vector<RecordedGame>& games) {
    std::vector<std::vector<bare::Move>> decoded;
    for (const RecordedGame& g : games) {
        decoded.emplace_back();
        for (const std::string& m : g.moves) decoded.back().push_back(bare::decode(m));
    }
    return decoded;
}

// Game after game from a fresh start, each created and deleted in the timing.
void replay_through_game(benchmark::State& st) {
    const std::vector<RecordedGame>& games = recorded_games();
    if (st.thread_index() == 0) {
        try {
            check_replay(games);
        } catch (const std::exception& e) {
            st.SkipWithError(e.what());
        }
    }
    const GameCreateFunction create = morris_create();
    const std::string fresh;
    while (st.KeepRunningBatch(move_count(games))) {
        for (const RecordedGame& g : games) {
            Game* game = create(2, fresh);
            for (const std::string& m : g.moves) benchmark::DoNotOptimize(game->move(m).status);
            delete game;
        }
    }
    st.SetItemsProcessed(st.iterations());
}

void replay_bare_limit(benchmark::State& st) {
    const std::vector<RecordedGame>& games = recorded_games();
    const std::vector<std::vector<bare::Move>> decoded = decoded_games(games);
    // The bare game must reach the same results, or it is not the same work.
    for (std::size_t i = 0; i < games.size(); ++i) {
        bare::Game game;
        for (std::size_t j = 0; j < decoded[i].size(); ++j)
            if (game.play(decoded[i][j]) != games[i].statuses[j]) {
                st.SkipWithError("the bare limit judges a recorded game differently");
                return;
            }
    }
    while (st.KeepRunningBatch(move_count(games))) {
        for (const std::vector<bare::Move>& moves : decoded) {
            bare::Game game;
            for (const bare::Move& m : moves) benchmark::DoNotOptimize(game.play(m));
        }
    }
    st.SetItemsProcessed(st.iterations());
    st.counters["games"] = static_cast<double>(games.size());
}

// The bare limit and Game in turns, a slice of games each, so that both meet
// the same load of the machine. Gives the ratio that the target is about.
void replay_side_by_side(benchmark::State& st) {
    const std::vector<RecordedGame>& games = recorded_games();
    const std::vector<std::vector<bare::Move>> decoded = decoded_games(games);
    const GameCreateFunction create = morris_create();
    const std::string fresh;
    constexpr std::size_t slice = 16;
    Clock::duration bare_time{}, game_time{};
    while (st.KeepRunningBatch(move_count(games))) {
        for (std::size_t first = 0; first < games.size(); first += slice) {
            const std::size_t end = std::min(first + slice, games.size());
            const Clock::time_point start = Clock::now();
            for (std::size_t i = first; i < end; ++i) {
                bare::Game game;
                for (const bare::Move& m : decoded[i]) benchmark::DoNotOptimize(game.play(m));
            }
            const Clock::time_point middle = Clock::now();
            for (std::size_t i = first; i < end; ++i) {
                Game* game = create(2, fresh);
                for (const std::string& m : games[i].moves)
                    benchmark::DoNotOptimize(game->move(m).status);
                delete game;
            }
            bare_time += middle - start;
            game_time += Clock::now() - middle;
        }
    }
    const double moves = static_cast<double>(st.iterations());
    st.counters["bare_ns"] = std::chrono::duration<double, std::nano>(bare_time).count() / moves;
    st.counters["game_ns"] = std::chrono::duration<double, std::nano>(game_time).count() / moves;
    st.counters["ratio"] =
        std::chrono::duration<double>(game_time) / std::chrono::duration<double>(bare_time);
}

// ----- Accepted moves, one situation each

// A position reached by three moves from a state text, so that the history
// already has room, as in a game under way (placing starts from a fresh
// game); then the move measured and the answer it must get.
struct Situation {
    const char* name;
    std::string start;
    std::vector<std::string> setup;
    std::string move;
    std::int32_t status;
};

GamePtr reach(const Situation& s) {
    GamePtr game = make_game(s.start);
    for (const std::string& m : s.setup)
        if (game->move(m).status != Continue)
            throw std::runtime_error(std::string(s.name) + ": setup move " + m);
    return game;
}

// In every situation but placing, O steps G-H and T-W and X steps L-K before
// the move measured; X is to move then.
std::string before_setup(const std::string& x, const std::string& o) {
    std::string xs = x, os = o;
    xs[xs.find('K')] = 'L';
    os[os.find('H')] = 'G';
    os[os.find('W')] = 'T';
    return state(1, 0, 0, xs, os);
}
const std::vector<std::string> setup_moves = {"GH.", "LK.", "TW."};

const Situation situations[] = {
    {"placing", "", {}, " A.", Continue},
    {"moving", before_setup("ACKMR", "HQUVW"), setup_moves, "AJ.", Continue},
    {"flying", before_setup("AKR", "HQUVW"), setup_moves, "AI.", Continue},
    {"mill_without_removal", before_setup("ACEKM", "HQUVW"), setup_moves, "EB.", Continue},
    {"mill_with_removal", before_setup("ACEKM", "HQUVW"), setup_moves, "EBV", Continue},
    {"removal_ends_game", before_setup("ACEKM", "HVW"), setup_moves, "EBV", Won},
};

// The move on each of many games in the same position; the games are made
// outside the measured time.
void accepted_move(benchmark::State& st, const Situation& s) {
    constexpr int pool_size = 256;
    std::vector<GamePtr> pool(pool_size);
    std::vector<std::int32_t> statuses(pool_size);
    try {
        if (reach(s)->move(s.move).status != s.status)
            throw std::runtime_error("unexpected status");
        while (st.KeepRunningBatch(pool_size)) {
            for (GamePtr& g : pool) g = reach(s);
            const Clock::time_point start = Clock::now();
            for (int i = 0; i < pool_size; ++i) statuses[i] = pool[i]->move(s.move).status;
            st.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
            benchmark::DoNotOptimize(statuses.data());
        }
    } catch (const std::exception& e) {
        st.SkipWithError((std::string(s.name) + ": " + e.what()).c_str());
    }
}

// ----- Rejected moves, one of each kind, and the cost of their messages

struct Rejection {
    const char* name;
    std::string start;
    std::string move;
    const char* message;
};

const std::string moving_game = state(0, 0, 0, "ACEKM", "HQVWX"); // O has the mill V-W-X

const Rejection rejections[] = {
    {"too_long", "", "AB.\n", "Move too long: 4"},
    {"too_short", "", "", "Move too short: 0"},
    {"place_remaining_pieces", "", "AB.", "Place remaining pieces."},
    {"make_a_move", moving_game, "...", "You have to make a move."},
    {"own_pieces", moving_game, "JB.", "You can only move your own pieces."},
    {"move_somewhere", moving_game, "A..", "You have to move somewhere."},
    {"free_place", moving_game, "KH.", "You have to move to a free place."},
    {"previous_position", moving_game, "AA.", "Nope, you can't move to the previous position."},
    {"not_a_neighbour", moving_game, "AD.", "Nope, invalid move."},
    {"removal_without_mill", moving_game, "AJH", "Nice try, but invalid move."},
    {"removal_not_opponents", moving_game, "EBA", "You have to kill a piece from your opponent."},
    {"removal_in_mill", moving_game, "EBV", "You may not kill part of a mill."},
};

void rejected_move(benchmark::State& st, const Rejection& r) {
    GamePtr game = make_game(r.start);
    const MoveResult result = game->move(r.move);
    if (result.status != Invalid || result.message != r.message) {
        st.SkipWithError((std::string(r.name) + ": " + result.message).c_str());
        return;
    }
    for (auto _ : st) benchmark::DoNotOptimize(game->move(r.move));
}

// What the cheapest rejection of its kind must spend anyway: the result with
// its message. The length messages are written with a text stream, as the
// numbers in them follow the global locale.
void message_only(benchmark::State& st, const Rejection& r) {
    const std::size_t length = r.move.size();
    if (length != 3) {
        const char* head = length > 3 ? "Move too long: " : "Move too short: ";
        for (auto _ : st) {
            benchmark::DoNotOptimize(head);
            std::ostringstream message;
            message << head << length;
            benchmark::DoNotOptimize(MoveResult{message.str(), Invalid});
        }
    } else {
        const char* text = r.message;
        for (auto _ : st) {
            benchmark::DoNotOptimize(text);
            benchmark::DoNotOptimize(MoveResult{text, Invalid});
        }
    }
}

// ----- The end-of-game test behind a long history

// A game in which X and O fly three pieces each through positions never seen
// before until the history holds `length` positions, together with a round
// of four moves that repeats positions of it: every move of the round then
// searches nearly the whole history and ends in a draw, which adds nothing.
std::pair<GamePtr, std::vector<std::string>> game_with_history(int length) {
    std::string board = "0..0..0..........1..1..1"; // X on A D G, O on R U X
    GamePtr game = make_game(state(0, 0, 0, "ADG", "RUX"));
    std::set<std::string> seen = {board};
    std::mt19937 random(length);
    int player = 0;
    // The move text of a random flight of `player`'s that leads to an unseen
    // board, which it returns in `next`.
    auto flight = [&](const std::string& from, std::string& next) {
        for (;;) {
            const int source = static_cast<int>(random() % 24),
                      target = static_cast<int>(random() % 24);
            if (from[source] != '0' + player || from[target] != '.') continue;
            next = from;
            std::swap(next[source], next[target]);
            if (seen.count(next)) continue;
            return std::string{static_cast<char>('A' + source), static_cast<char>('A' + target),
                               '.'};
        }
    };
    auto play = [&](const std::string& move, const std::string& next, std::int32_t status) {
        if (game->move(move).status != status) throw std::runtime_error("history setup: " + move);
        board = next;
        seen.insert(next);
        player ^= 1;
    };
    std::string next;
    for (int recorded = 0; recorded < length - 3; ++recorded) {
        const std::string move = flight(board, next);
        play(move, next, Continue);
    }
    // X and O each fly a piece away and back.
    const std::string start = board;
    const std::string x_away = flight(board, next);
    play(x_away, next, Continue);
    const std::string o_away = flight(board, next);
    play(o_away, next, Continue);
    const std::string x_back = {x_away[1], x_away[0], '.'};
    const std::string o_back = {o_away[1], o_away[0], '.'};
    std::string after_x_back = board;
    std::swap(after_x_back[x_away[0] - 'A'], after_x_back[x_away[1] - 'A']);
    if (seen.count(after_x_back))
        throw std::runtime_error("history setup: the round repeats too early");
    play(x_back, after_x_back, Continue);
    play(o_back, start, Draw);
    return {std::move(game), std::vector<std::string>{x_away, o_away, x_back, o_back}};
}

void end_of_game_test(benchmark::State& st) {
    try {
        auto [game, round] = game_with_history(static_cast<int>(st.range(0)));
        std::size_t i = 0;
        std::int64_t draws = 0;
        for (auto _ : st) {
            draws += game->move(round[i]).status == Draw;
            i = (i + 1) % round.size();
        }
        if (draws != st.iterations())
            st.SkipWithError("a move of the round did not repeat a position");
    } catch (const std::exception& e) {
        st.SkipWithError(e.what());
    }
}

// ----- The state text, creation and the drawing

const std::string midgame = state(1, 2, 3, "ABCKLX", "DEMNR");

void serialize(benchmark::State& st) {
    GamePtr game = make_game(midgame);
    for (auto _ : st) benchmark::DoNotOptimize(game->serialize());
}

void create_and_delete(benchmark::State& st, const std::string& text) {
    const GameCreateFunction create = morris_create();
    for (auto _ : st) {
        Game* game = create(2, text);
        benchmark::DoNotOptimize(game);
        delete game;
    }
}

void refused_create(benchmark::State& st, std::int32_t players, const std::string& text) {
    const GameCreateFunction create = morris_create();
    for (auto _ : st) {
        try {
            delete create(players, text);
            st.SkipWithError("game_create accepted what it should refuse");
            break;
        } catch (const std::runtime_error& e) {
            benchmark::DoNotOptimize(e.what());
        }
    }
}

// The drawing written to /dev/null: what the module spends, not the terminal.
void render_board(benchmark::State& st) {
    GamePtr game = make_game(midgame);
    std::cout.flush();
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    if (saved < 0 || null < 0 || dup2(null, STDOUT_FILENO) < 0) {
        st.SkipWithError("cannot send standard output to /dev/null");
        return;
    }
    close(null);
    for (auto _ : st) game->renderBoard();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
}

std::string with_last_place(std::string text, char c) {
    text[29] = c;
    return text;
}

void register_benchmarks() {
    benchmark::RegisterBenchmark(bare_limit_name, replay_bare_limit);
    benchmark::RegisterBenchmark(replay_name, replay_through_game);
    benchmark::RegisterBenchmark(side_by_side_name, replay_side_by_side);

    for (const Situation& s : situations)
        benchmark::RegisterBenchmark((std::string("Accepted/") + s.name).c_str(), accepted_move, s)
            ->UseManualTime();
    for (const Rejection& r : rejections)
        benchmark::RegisterBenchmark((std::string("Rejected/") + r.name).c_str(), rejected_move, r);
    for (const Rejection& r : rejections)
        benchmark::RegisterBenchmark((std::string("Message/") + r.name).c_str(), message_only, r);

    benchmark::RegisterBenchmark("EndOfGame/history", end_of_game_test)
        ->Arg(4)
        ->Arg(100)
        ->Arg(1000);

    benchmark::RegisterBenchmark("Serialize", serialize);
    benchmark::RegisterBenchmark("Create/fresh", create_and_delete, std::string());
    benchmark::RegisterBenchmark("Create/from_state_text", create_and_delete, midgame);
    benchmark::RegisterBenchmark("Create/refused/too_short", refused_create, 2,
                                 std::string("0 9 9\n"));
    benchmark::RegisterBenchmark("Create/refused/last_place", refused_create, 2,
                                 with_last_place(midgame, 'x'));
    benchmark::RegisterBenchmark("Create/refused/players", refused_create, 3, midgame);
    benchmark::RegisterBenchmark("RenderBoard/dev_null", render_board);

    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    auto* scaling =
        benchmark::RegisterBenchmark("Scaling/replay", replay_through_game)->UseRealTime();
    for (int threads : {1, 2, 4})
        if (threads < cores) scaling->Threads(threads);
    scaling->Threads(cores);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    try {
        morris_create();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    register_benchmarks();
    // Colours only on a terminal, not in logs.
    RatioReporter reporter(isatty(STDOUT_FILENO) ? RatioReporter::OO_ColorTabular
                                                 : RatioReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.failed() ? 1 : 0;
}
