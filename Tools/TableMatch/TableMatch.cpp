// morris_table_match: the engine with tables against the engine without,
// from random positions of the tables, through the engine library and the
// module as a host uses them (dlopen), the module as referee.
//
//   morris_table_match --tables DIR [--positions N] [--pieces MIN-MAX]
//                      [--min-distance PLIES] [--drawn] [--think MS] [--threads N]
//                      [--engine PATH] [--engine-threads N] [--seed S]
//
// Half the positions are decided (a win or a loss at least PLIES from the
// end, default 1), half drawn; with --drawn all are drawn. Each position is
// played twice, the tables on either side. --engine plays another engine
// library (such as one built from an older tree) on both sides;
// --engine-threads sets its "threads" (default: its own, one per core).
// Prints, by what the tables say of the start for their side, how those
// games ended, and the score of the side with tables.

#include "Engine.h"
#include "Game.h"
#include "GameRecord.h"
#include "TableSet.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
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

struct Start {
    std::string state;
    Value value; // for the player to move
};

constexpr int max_plies = 400; // then the game counts as drawn

// Plays one game; returns +1, 0 or -1 for the side with tables.
int play(GameCreateFunction create, Engine& with, Engine& without, const Start& start,
         int tables_player, int think) {
    std::unique_ptr<Game> referee(create(2, start.state));
    std::vector<std::string> moves;
    EngineLimits limits;
    limits.level = 10;
    limits.time_ms = think;
    for (int ply = 0; ply < max_plies; ++ply) {
        const int player = referee->currentPlayer();
        Engine& engine = player == tables_player ? with : without;
        const std::string move = engine.think(start.state, moves, limits, nullptr);
        if (move.empty()) return player == tables_player ? -1 : 1; // stuck from the start
        const MoveResult r = referee->move(move);
        if (r.status == Invalid) throw std::runtime_error("the module refused " + move);
        moves.push_back(move);
        if (r.status == Won) return player == tables_player ? 1 : -1;
        if (r.status == Draw) return 0;
    }
    return 0;
}

int usage() {
    std::fputs("usage: morris_table_match --tables DIR [--positions N] [--pieces MIN-MAX]\n"
               "                          [--min-distance PLIES] [--drawn] [--think MS]\n"
               "                          [--threads N] [--engine PATH] [--engine-threads N]\n"
               "                          [--seed S]\n",
               stderr);
    return 64;
}

} // namespace

int main(int argc, char** argv) {
    std::string directory, engine_path = MORRIS_ENGINE_PATH, engine_threads;
    bool drawn_only = false;
    int positions = 50, low = 9, high = 10, think = 100, threads = 4, min_distance = 1;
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
            else if (option == "--pieces") {
                const auto dash = value.find('-');
                low = std::stoi(value.substr(0, dash));
                high = dash == std::string::npos ? low : std::stoi(value.substr(dash + 1));
            } else if (option == "--min-distance")
                min_distance = std::stoi(value);
            else if (option == "--think")
                think = std::stoi(value);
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
    if (directory.empty()) return usage();
    try {
        const TableSet set(directory);
        const auto create =
            reinterpret_cast<GameCreateFunction>(symbol_of(MORRIS_MODULE_PATH, "game_create"));
        const auto engine_create =
            reinterpret_cast<EngineCreateFunction>(symbol_of(engine_path.c_str(), "engine_create"));

        // Half the positions decided, half drawn, from the tables of that
        // many pieces that the set holds.
        std::vector<std::pair<int, int>> tables;
        for (int a = min_pieces; a <= max_pieces; ++a)
            for (int b = min_pieces; b <= max_pieces; ++b)
                if (a + b >= low && a + b <= high && set.has(a, b)) tables.emplace_back(a, b);
        if (tables.empty()) throw std::runtime_error("no table of that many pieces");
        std::mt19937_64 random(seed);
        std::vector<Start> starts;
        while (static_cast<int>(starts.size()) < positions) {
            const auto [a, b] = tables[random() % tables.size()];
            const TableIndex& index = set.index(a, b);
            const std::uint64_t i = random() % index.size();
            const Entry entry = set.entry(a, b, i).value_or(unused_entry);
            const Value v = decode(entry);
            if (entry == unused_entry || (v.kind != Value::Draw && v.distance < min_distance))
                continue;
            if ((v.kind == Value::Draw) != (drawn_only || starts.size() % 2 == 1)) continue;
            Bitboard mine, theirs;
            index.position(i, mine, theirs);
            engine::Position p;
            p.side = static_cast<int>(random() % 2);
            p.board[p.side] = mine;
            p.board[p.side ^ 1] = theirs;
            p.unplaced[0] = p.unplaced[1] = 0;
            starts.push_back({engine::write_state(p), v});
        }

        // results[kind of the start for the tables' side][+1, 0, -1]
        int results[3][3] = {};
        std::atomic<int> next{0};
        std::mutex lock;
        std::string failure;
        auto worker = [&] {
            try {
                std::unique_ptr<Engine> with(engine_create()), without(engine_create());
                with->setOption("tables", directory);
                without->setOption("tables", "");
                if (!engine_threads.empty()) {
                    with->setOption("threads", engine_threads);
                    without->setOption("threads", engine_threads);
                }
                for (int g; (g = next++) < 2 * positions;) {
                    const Start& s = starts[static_cast<std::size_t>(g / 2)];
                    const int to_move = s.state[0] - '0';
                    const int tables_player = g % 2 == 0 ? to_move : to_move ^ 1;
                    const Value mine = tables_player == to_move ? s.value : s.value.before();
                    const int r = play(create, *with, *without, s, tables_player, think);
                    const std::lock_guard guard(lock);
                    results[mine.kind][1 - r] += 1;
                    if (::isatty(STDERR_FILENO)) std::fprintf(stderr, "\r%d games", g + 1);
                }
            } catch (const std::exception& e) {
                const std::lock_guard guard(lock);
                failure = e.what();
            }
        };
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) pool.emplace_back(worker);
        for (auto& t : pool) t.join();
        if (::isatty(STDERR_FILENO)) std::fputc('\n', stderr);
        if (!failure.empty()) throw std::runtime_error(failure);

        const char* names[3] = {"drawn", "won", "lost"};
        double points = 0;
        int games = 0;
        std::printf(
            "%d positions of %d to %d pieces (decided ones at least %d plies from the end), "
            "each played twice, %d ms a move\n",
            positions, low, high, min_distance, think);
        std::printf("start for the tables' side | games | won | drawn | lost\n");
        for (int k : {1, 0, 2}) {
            const int n = results[k][0] + results[k][1] + results[k][2];
            std::printf("%s | %d | %d | %d | %d\n", names[k], n, results[k][0], results[k][1],
                        results[k][2]);
            points += results[k][0] + 0.5 * results[k][1];
            games += n;
        }
        std::printf("score of the side with tables: %.1f %% of %d games\n", 100 * points / games,
                    games);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "morris_table_match: %s\n", e.what());
        return 1;
    }
}
