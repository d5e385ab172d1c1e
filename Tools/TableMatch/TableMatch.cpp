// morris_table_match: the engine with tables against the engine without, and
// against itself, from random positions of both phases, through the engine
// library and the module as a host uses them (dlopen), the module as referee.
// Every game is judged against what the tables say of its start.
//
//   morris_table_match --tables DIR [--positions N] [--pieces MIN-MAX]
//                      [--placing N] [--start S] [--plies MIN-MAX]
//                      [--match without|self|both]
//                      [--min-distance PLIES] [--drawn] [--think MS]
//                      [--think-tables MS] [--max-plies N] [--level L]
//                      [--threads N] [--engine PATH] [--engine-threads N] [--seed S]
//
// --positions moving positions of MIN to MAX pieces from the moving tables,
// and --placing positions of the placing phase, reached by MIN to MAX
// (default 0 to 2S - 1) random legal plies from the start of S pieces each
// (default 9) on an empty board and valued by the sectors in DIR/placing/;
// one with a move into a sector not in DIR is left out, and so is a game in
// which a side with tables met such a position later (it searched there; such
// games are counted apart). Half the positions of each phase
// are decided (a win or a loss at least PLIES from the end, default 1), half
// drawn; with --drawn all are drawn.
//
// "without": each position played twice, the tables on either side against
// the engine without tables; the side with tables must not do worse than
// the tables' value of the start: a won start won in at most its distance, a
// drawn one not lost, a lost one, if lost, in no fewer plies than its
// distance. "self": each position played once, the tables on both sides: a
// decided start ends in a win for the right side in exactly its distance, a
// drawn one drawn. --match both plays both (default: without). A game still
// on after --max-plies (default 400) counts as drawn; from a drawn start its
// last position must not be lost for the side with tables (against itself:
// must be drawn).
//
// --think is the time a move of the side without tables, --think-tables of a
// side with (default: --think). --level plays both engines at that level (the
// tables serve the top levels only, so a weak level shows what a fault looks
// like). --engine plays another engine library (such as one built from an
// older tree) on both sides; --engine-threads sets its "threads" (default: its
// own, one per core).
//
// Prints, per match and phase, how the games ended by what the tables say of
// the start; every game that did not end as the tables say goes to standard
// error with its start and its moves. Exit codes: 0 every game as the tables say, 2 some did
// not, 1 an error (such as a missing table), 64 a bad command line.

#include "Engine.h"
#include "Game.h"
#include "GameRecord.h"
#include "MoveGeneration.h"
#include "Placing.h"
#include "TableSet.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace morris;
using namespace morris::tables;

// Loads the library at `path` for the rest of the run and looks up `name`.
void* symbol_of(const char* path, const char* name) {
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) throw std::runtime_error(std::string("cannot load ") + path + ": " + dlerror());
    void* symbol = dlsym(library, name);
    if (!symbol) throw std::runtime_error(std::string("no ") + name + " in " + path);
    return symbol;
}

enum Phase { Moving, Placing };
enum Match { Without, Self };

struct Start {
    std::string state;
    Value value; // for the player to move
    Phase phase;
    int plies = 0; // into the placing phase, for a placing position
    int to_move() const { return state[0] - '0'; }
};

struct Options {
    int think = 100, think_tables = -1, max_plies = 400, level = 10;
};

// How a game ended. `winner` is 0 or 1, -1 for a draw (by the module, or at
// the cap of plies); `fault` names a move that the module refused or an
// engine that gave none.
struct Ending {
    int winner = -1;
    bool capped = false;
    std::string fault;
    std::vector<std::string> moves;
    // A side with tables searched a placing position: a sector that one of
    // its moves leads into is not in the set.
    bool searched = false;
};

// Whether the engine's answer came from its tables.
struct TablesAnswer : EngineProgress {
    bool tables = false;
    void update(const EngineInfo& info) override { tables = info.tables; }
};

// Plays one game; `tables_player` is the side with tables (`with`), -1 for
// both.
Ending play(GameCreateFunction create, Engine& with, Engine& without, const Start& start,
            int tables_player, const Options& options) {
    std::unique_ptr<Game> referee(create(2, start.state));
    Ending end;
    EngineLimits limits;
    limits.level = options.level;
    engine::Position now = engine::read_state(start.state);
    for (int ply = 0; ply < options.max_plies; ++ply) {
        const int player = referee->currentPlayer();
        const bool tables = tables_player < 0 || player == tables_player;
        Engine& engine = tables ? with : without;
        limits.time_ms = tables ? options.think_tables : options.think;
        TablesAnswer answer;
        const std::string move =
            engine.think(start.state, end.moves, limits, tables ? &answer : nullptr);
        if (tables && !now.all_placed() && !answer.tables) end.searched = true;
        if (move.empty()) {
            end.fault = std::string("the engine ") + (tables ? "with" : "without") +
                        " tables had no move for " + (player == 0 ? "X" : "O");
            end.winner = player ^ 1;
            return end;
        }
        const MoveResult r = referee->move(move);
        if (r.status == Invalid) {
            end.fault = "the module refused " + move + ": " + r.message;
            end.winner = player ^ 1;
            return end;
        }
        end.moves.push_back(move);
        now = engine::play(now, engine::find_move(now, move));
        if (r.status == Won) {
            end.winner = player;
            return end;
        }
        if (r.status == Draw) return end;
    }
    end.capped = true;
    return end;
}

// The value `v` of the player to move, for the opponent: the same end after
// the same plies.
Value for_opponent(Value v) {
    return v.kind == Value::Draw
               ? v
               : Value{v.kind == Value::Win ? Value::Loss : Value::Win, v.distance};
}

// What the tables say of the start for `player`.
Value for_player(const Start& start, int player) {
    return player == start.to_move() ? start.value : for_opponent(start.value);
}

std::string describe(Value v) {
    if (v.kind == Value::Draw) return "draw";
    return std::string(v.kind == Value::Win ? "win" : "loss") + " in " + std::to_string(v.distance);
}

std::string one_line(std::string state) {
    for (char& c : state)
        if (c == '\n') c = ' ';
    while (!state.empty() && state.back() == ' ') state.pop_back();
    return state;
}

// The tables' value of the game's last position for `player`; none when
// the tables lack it.
std::optional<Value> last_value(const PlacingTables* placing, const TableSet& moving,
                                const Start& start, const Ending& end, int player) {
    const engine::Replay r = engine::replay(start.state, end.moves);
    const engine::Position& p = r.position;
    const std::optional<Value> v =
        p.all_placed() ? moving.probe(p.board[p.side], p.board[p.side ^ 1])
        : placing      ? placing->probe(p.board[p.side], p.board[p.side ^ 1], p.unplaced[p.side],
                                        p.unplaced[p.side ^ 1])
                       : std::nullopt;
    if (!v) return std::nullopt;
    return p.side == player ? *v : for_opponent(*v);
}

// Why the game did not end as the tables say of its start; empty when it did.
std::string judge(Match match, const Start& start, int tables_player, const Ending& end,
                  const std::optional<Value>& last) {
    if (!end.fault.empty()) return end.fault;
    const int plies = static_cast<int>(end.moves.size());
    const int side = match == Self ? start.to_move() : tables_player;
    const Value v = for_player(start, side);
    const bool won = end.winner == side, lost = end.winner == (side ^ 1);
    // A drawn start stopped undecided is drawn only if its last position is
    // not lost for that side (for both sides with tables, still drawn).
    if (end.capped && last && v.kind == Value::Draw &&
        (last->kind == Value::Loss || (match == Self && last->kind != Value::Draw)))
        return "stopped after " + std::to_string(plies) + " plies in a position the tables call " +
               describe(*last) + " for " + (side == 0 ? "X" : "O");
    switch (v.kind) {
    case Value::Win:
        if (won && (match == Self ? plies == v.distance : plies <= v.distance)) return {};
        break;
    case Value::Draw:
        if (match == Self ? !won && !lost : !lost) return {};
        break;
    case Value::Loss:
        if (match == Self ? lost && plies == v.distance : !lost || plies >= v.distance) return {};
        break;
    }
    return "expected " + std::string(match == Self ? "exactly " : "no worse than ") + describe(v) +
           " for " + (side == 0 ? "X" : "O");
}

// One line on a game that did not end as the tables say, and its moves.
std::string report(Match match, const Start& start, int tables_player, const Ending& end,
                   const std::string& why) {
    const char* names[2] = {"X", "O"};
    std::string text = match == Self ? "self-play" : "against the engine without tables";
    text += ", tables for ";
    text += tables_player < 0 ? "both" : names[tables_player];
    text += ", from \"" + one_line(start.state) + "\" (" + describe(start.value) + " for ";
    text += names[start.to_move()];
    text += "): ";
    text += end.winner < 0 ? (end.capped ? "undecided" : "drawn")
                           : std::string("won by ") + names[end.winner];
    text += " after " + std::to_string(end.moves.size()) + " plies; " + why + "\n  moves:";
    for (const std::string& m : end.moves) text += " " + m;
    return text;
}

// A position `plies` random moves into the placing phase of the start of
// `pieces` each; none when the game ended on the way.
std::optional<engine::Position> placing_position(std::mt19937_64& random, int pieces, int plies) {
    engine::Position p;
    p.unplaced[0] = p.unplaced[1] = pieces;
    p.key = p.compute_key();
    for (int ply = 0; ply < plies; ++ply) {
        engine::MoveList list;
        engine::generate(p, list);
        if (list.size == 0) return std::nullopt;
        p = engine::play(p, list.moves[random() % list.size]);
        if (engine::outcome_before_history(p) != engine::Outcome::Continue) return std::nullopt;
    }
    return p;
}

// Whether the tables hold every move from `p`.
bool covered(const PlacingTables& placing, const TableSet& moving, const engine::Position& p) {
    engine::MoveList list;
    engine::generate(p, list);
    for (const engine::Move m : list) {
        const engine::Position n = engine::play(p, m);
        if (engine::outcome_before_history(n) == engine::Outcome::Continue &&
            !value_of(placing, moving, n))
            return false;
    }
    return true;
}

// Whether a start of that value is wanted next: decided ones and drawn ones
// in turn, decided ones at least `min_distance` from the end.
bool wanted(Value v, std::size_t have, bool drawn_only, int min_distance) {
    if (v.kind != Value::Draw && v.distance < min_distance) return false;
    return (v.kind == Value::Draw) == (drawn_only || have % 2 == 1);
}

int usage() {
    std::fputs("usage: morris_table_match --tables DIR [--positions N] [--pieces MIN-MAX]\n"
               "                          [--placing N] [--start S] [--plies MIN-MAX]\n"
               "                          [--match without|self|both]\n"
               "                          [--min-distance PLIES] [--drawn] [--think MS]\n"
               "                          [--think-tables MS] [--max-plies N] [--level L]\n"
               "                          [--threads N] [--engine PATH] [--engine-threads N]\n"
               "                          [--seed S]\n",
               stderr);
    return 64;
}

} // namespace

int main(int argc, char** argv) {
    std::string directory, engine_path = MORRIS_ENGINE_PATH, engine_threads, match = "without";
    bool drawn_only = false;
    int positions = 50, placing_positions = 0, start_pieces = 9, low = 9, high = 10, threads = 4,
        min_distance = 1, first_ply = 0, last_ply = -1;
    Options options;
    std::uint32_t seed = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--drawn") {
            drawn_only = true;
            continue;
        }
        if (i + 1 >= argc) return usage();
        const std::string value = argv[++i];
        try {
            if (option == "--tables")
                directory = value;
            else if (option == "--positions")
                positions = std::stoi(value);
            else if (option == "--placing")
                placing_positions = std::stoi(value);
            else if (option == "--start")
                start_pieces = std::stoi(value);
            else if (option == "--plies") {
                const auto dash = value.find('-');
                first_ply = std::stoi(value.substr(0, dash));
                last_ply =
                    dash == std::string::npos ? first_ply : std::stoi(value.substr(dash + 1));
            } else if (option == "--match")
                match = value;
            else if (option == "--pieces") {
                const auto dash = value.find('-');
                low = std::stoi(value.substr(0, dash));
                high = dash == std::string::npos ? low : std::stoi(value.substr(dash + 1));
            } else if (option == "--min-distance")
                min_distance = std::stoi(value);
            else if (option == "--think")
                options.think = std::stoi(value);
            else if (option == "--think-tables")
                options.think_tables = std::stoi(value);
            else if (option == "--max-plies")
                options.max_plies = std::stoi(value);
            else if (option == "--level")
                options.level = std::stoi(value);
            else if (option == "--threads")
                threads = std::stoi(value);
            else if (option == "--engine")
                engine_path = value;
            else if (option == "--engine-threads")
                engine_threads = value;
            else if (option == "--seed")
                seed = static_cast<std::uint32_t>(std::stoul(value));
            else
                return usage();
        } catch (const std::exception&) {
            return usage();
        }
    }
    if (last_ply < 0) last_ply = 2 * start_pieces - 1;
    if (directory.empty() || positions < 0 || placing_positions < 0 || start_pieces < 3 ||
        start_pieces > 9 || first_ply < 0 || first_ply > last_ply || last_ply >= 2 * start_pieces ||
        threads < 1 || options.max_plies < 1 ||
        (match != "without" && match != "self" && match != "both"))
        return usage();
    if (options.think_tables < 0) options.think_tables = options.think;
    std::vector<Match> matches;
    if (match != "self") matches.push_back(Without);
    if (match != "without") matches.push_back(Self);
    try {
        const TableSet set(directory);
        std::unique_ptr<PlacingTables> placing;
        if (placing_positions > 0) {
            if (sectors_on_disk(directory).empty())
                throw std::runtime_error("no sectors of the placing phase in '" + directory + "/" +
                                         placing_directory + "'");
            placing = std::make_unique<PlacingTables>(directory);
        }
        const auto create =
            reinterpret_cast<GameCreateFunction>(symbol_of(MORRIS_MODULE_PATH, "game_create"));
        const auto engine_create =
            reinterpret_cast<EngineCreateFunction>(symbol_of(engine_path.c_str(), "engine_create"));

        std::mt19937_64 random(seed);
        std::vector<Start> starts;
        // Moving positions from the tables of that many pieces that the set
        // holds, the player to move X or O at random.
        if (positions > 0) {
            std::vector<std::pair<int, int>> tables;
            for (int a = min_pieces; a <= max_pieces; ++a)
                for (int b = min_pieces; b <= max_pieces; ++b)
                    if (a + b >= low && a + b <= high && set.has(a, b)) tables.emplace_back(a, b);
            if (tables.empty()) throw std::runtime_error("no table of that many pieces");
            for (std::size_t have = 0; have < static_cast<std::size_t>(positions);) {
                const auto [a, b] = tables[random() % tables.size()];
                const TableIndex& index = set.index(a, b);
                const std::uint64_t i = random() % index.size();
                const Entry entry = set.entry(a, b, i).value_or(unused_entry);
                const Value v = decode(entry);
                if (entry == unused_entry || !wanted(v, have, drawn_only, min_distance)) continue;
                Bitboard mine, theirs;
                index.position(i, mine, theirs);
                engine::Position p;
                p.side = static_cast<int>(random() % 2);
                p.board[p.side] = mine;
                p.board[p.side ^ 1] = theirs;
                p.unplaced[0] = p.unplaced[1] = 0;
                starts.push_back({engine::write_state(p), v, Moving});
                ++have;
            }
        }
        // Placing positions, reachable by their making: random plies from
        // the empty board. One with a move into a sector that is missing is
        // left out, so that the engine plays it from the tables.
        for (std::size_t have = 0, tries = 0; have < static_cast<std::size_t>(placing_positions);) {
            if (++tries > 1000000)
                throw std::runtime_error("too few placing positions of that kind in the sectors");
            const int plies =
                first_ply +
                static_cast<int>(random() % static_cast<std::uint64_t>(last_ply - first_ply + 1));
            const auto p = placing_position(random, start_pieces, plies);
            if (!p) continue;
            const std::optional<Value> v = value_of(*placing, set, *p);
            if (!v || !wanted(*v, have, drawn_only, min_distance) || !covered(*placing, set, *p))
                continue;
            starts.push_back({engine::write_state(*p), *v, Placing, plies});
            ++have;
        }

        // Every game: a match, a start, the side with tables (-1 for both).
        struct Job {
            Match match;
            std::size_t start;
            int tables_player;
        };
        std::vector<Job> jobs;
        for (const Match m : matches)
            for (std::size_t s = 0; s < starts.size(); ++s) {
                const int to_move = starts[s].to_move();
                if (m == Self) {
                    jobs.push_back({m, s, -1});
                } else {
                    jobs.push_back({m, s, to_move});
                    jobs.push_back({m, s, to_move ^ 1});
                }
            }

        // results[match][phase][what the tables say of the start for the side
        // judged][won, drawn, lost]; the side judged is the one with tables,
        // or in self-play the player to move.
        int results[2][2][3][3] = {};
        int capped[2] = {}, unjudged[2] = {}, violations = 0;
        double seconds[2] = {};
        std::vector<std::string> reports;
        std::string opened;
        std::atomic<std::size_t> next{0};
        std::mutex lock;
        std::string failure;
        auto worker = [&] {
            try {
                std::unique_ptr<Engine> with(engine_create()), without;
                const std::string text = with->setOption("tables", directory);
                if (matches.front() == Without) {
                    without.reset(engine_create());
                    without->setOption("tables", "");
                }
                if (!engine_threads.empty()) {
                    with->setOption("threads", engine_threads);
                    if (without) without->setOption("threads", engine_threads);
                }
                {
                    const std::lock_guard guard(lock);
                    opened = text;
                }
                for (std::size_t g; (g = next++) < jobs.size();) {
                    const Job& job = jobs[g];
                    const Start& s = starts[job.start];
                    const auto began = std::chrono::steady_clock::now();
                    const Ending end = play(create, *with, without ? *without : *with, s,
                                            job.tables_player, options);
                    const double took =
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - began)
                            .count();
                    const int side = job.match == Self ? s.to_move() : job.tables_player;
                    const std::optional<Value> last =
                        end.capped ? last_value(placing.get(), set, s, end, side) : std::nullopt;
                    const std::string why = judge(job.match, s, job.tables_player, end, last);
                    const Value v = for_player(s, side);
                    const int outcome = end.winner == side ? 0 : end.winner < 0 ? 1 : 2;
                    const std::lock_guard guard(lock);
                    seconds[job.match] += took;
                    if (end.searched && end.fault.empty()) {
                        ++unjudged[job.match];
                        continue;
                    }
                    results[job.match][s.phase][v.kind][outcome] += 1;
                    capped[job.match] += end.capped;
                    if (!why.empty()) {
                        ++violations;
                        reports.push_back(report(job.match, s, job.tables_player, end, why));
                    }
                    if (::isatty(STDERR_FILENO)) std::fprintf(stderr, "\r%zu games", g + 1);
                }
            } catch (const std::exception& e) {
                const std::lock_guard guard(lock);
                failure = e.what();
            }
        };
        const auto began = std::chrono::steady_clock::now();
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) pool.emplace_back(worker);
        for (auto& t : pool) t.join();
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        if (::isatty(STDERR_FILENO)) std::fputc('\n', stderr);
        if (!failure.empty()) throw std::runtime_error(failure);

        std::printf("engine: %s\n", opened.c_str());
        std::printf("%d moving positions of %d to %d pieces, %d placing positions %d to %d "
                    "plies into the start of %d (decided ones at least %d plies from the end); "
                    "%d ms a move without tables, %d ms with, level %d, at most %d plies\n",
                    positions, low, high, placing_positions, first_ply, last_ply, start_pieces,
                    min_distance, options.think, options.think_tables, options.level,
                    options.max_plies);
        if (placing_positions > 0) {
            std::vector<int> by_plies(static_cast<std::size_t>(last_ply) + 1);
            for (const Start& s : starts)
                if (s.phase == Placing) ++by_plies[static_cast<std::size_t>(s.plies)];
            std::printf("placing positions by plies into the start (plies: positions):");
            const char* comma = "";
            for (int n = first_ply; n <= last_ply; ++n)
                if (by_plies[static_cast<std::size_t>(n)] > 0) {
                    std::printf("%s %d: %d", comma, n, by_plies[static_cast<std::size_t>(n)]);
                    comma = ",";
                }
            std::printf("\n");
        }
        const char* kinds[3] = {"drawn", "won", "lost"};
        const char* phases[2] = {"moving", "placing"};
        for (const Match m : matches) {
            std::printf("\n%s\n",
                        m == Without
                            ? "against the engine without tables (each position twice, the "
                              "tables on either side)"
                            : "self-play, the tables on both sides (each position once)");
            std::printf("phase | start for the %s | games | won | drawn | lost\n",
                        m == Without ? "side with tables" : "player to move");
            double points = 0;
            int games = 0;
            for (int phase : {Moving, Placing})
                for (int k : {Value::Win, Value::Draw, Value::Loss}) {
                    const int* r = results[m][phase][k];
                    const int n = r[0] + r[1] + r[2];
                    if (n == 0) continue;
                    std::printf("%s | %s | %d | %d | %d | %d\n", phases[phase], kinds[k], n, r[0],
                                r[1], r[2]);
                    points += r[0] + 0.5 * r[1];
                    games += n;
                }
            if (m == Without && games > 0)
                std::printf("score of the side with tables: %.1f %% of %d games\n",
                            100 * points / games, games);
            std::printf("games stopped undecided at %d plies: %d; %.0f s of games\n",
                        options.max_plies, capped[m], seconds[m]);
            if (placing_positions > 0)
                std::printf("games left out, a side with tables having searched a placing "
                            "position (a sector missing): %d\n",
                            unjudged[m]);
        }
        std::printf("\n%.0f s on %d threads; violations: %d\n", wall, threads, violations);
        for (const std::string& r : reports)
            std::fprintf(stderr, "morris_table_match: violation: %s\n", r.c_str());
        return violations == 0 ? 0 : 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "morris_table_match: %s\n", e.what());
        return 1;
    }
}
