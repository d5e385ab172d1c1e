// Perft and search speed of the engine, on one core, and the top level's
// parallel search on several.

#include "GameRecord.h"
#include "Perft.h"
#include "Search.h"

#include <benchmark/benchmark.h>

namespace {

using namespace morris::engine;

constexpr const char* start_position = "";
// Both players moving, mills half built on both sides.
constexpr const char* middle_game = "0 0 0\n00.11.0.1.0.1.0.1...01..\n";
// Placing, after six pieces each.
constexpr const char* placing = "0 3 3\n0.1.0.1..0.1.0.1..01....\n";

// Perft that plays every move, the last ply too: moves played per second.
std::uint64_t perft_playing(const Position& p, History& history, int depth) {
    MoveList list;
    generate(p, list);
    std::uint64_t total = 0;
    for (Move m : list) {
        const History::Mark mark = history.mark();
        const Position next = play(p, m);
        const Outcome o = history.after(next, m);
        total += depth == 1               ? 1
                 : o == Outcome::Continue ? perft_playing(next, history, depth - 1)
                                          : 0;
        history.undo(mark);
    }
    return total;
}

using PerftFunction = std::uint64_t (*)(const Position&, History&, int);

void measure_perft(benchmark::State& state, const char* text, PerftFunction count) {
    const Position root = read_state(text);
    const int depth = static_cast<int>(state.range(0));
    std::uint64_t leaves = 0;
    for (auto _ : state) {
        History history;
        leaves = count(root, history, depth);
        benchmark::DoNotOptimize(leaves);
    }
    state.counters["leaves"] = static_cast<double>(leaves);
    state.counters["nps"] =
        benchmark::Counter(static_cast<double>(leaves) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

void perft_playing_from(benchmark::State& state, const char* text) {
    measure_perft(state, text, perft_playing);
}

// Leaf nodes per second; the last ply is counted, not played.
void perft_from(benchmark::State& state, const char* text) { measure_perft(state, text, perft); }

// Searched positions per second at a fixed depth.
void search_from(benchmark::State& state, const char* text) {
    const Position root = read_state(text);
    SearchLimits limits;
    limits.depth = static_cast<int>(state.range(0));
    Search search;
    std::uint64_t nodes = 0;
    for (auto _ : state) {
        const SearchResult r = search.run(root, History(), limits);
        nodes += r.nodes;
        benchmark::DoNotOptimize(r.best);
    }
    state.counters["nps"] =
        benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
}

// The depth completed within one second of thinking.
void depth_in_one_second(benchmark::State& state, const char* text) {
    const Position root = read_state(text);
    SearchLimits limits;
    limits.time_ms = 1000;
    Search search;
    SearchResult r;
    for (auto _ : state) r = search.run(root, History(), limits);
    state.counters["depth"] = r.depth;
    state.counters["nodes"] = static_cast<double>(r.nodes);
}

// The top level's search for one second on range(0) threads (0: one per
// core), with a fresh table: positions per second and the depth completed.
void parallel_second(benchmark::State& state, const char* text) {
    const Position root = read_state(text);
    SearchLimits limits;
    limits.time_ms = 1000;
    limits.manage_time = true;
    limits.whole_budget = true;
    std::uint64_t nodes = 0;
    double seconds = 0;
    int depth = 0;
    for (auto _ : state) {
        Search search;
        search.set_threads(static_cast<int>(state.range(0)));
        state.counters["threads"] = search.threads();
        const SearchResult r = search.run(root, History(), limits);
        nodes += r.nodes;
        seconds += r.elapsed_ms / 1000.0;
        depth = r.depth;
    }
    state.counters["depth"] = depth;
    state.counters["Mnps"] = static_cast<double>(nodes) / seconds / 1e6;
}

BENCHMARK_CAPTURE(perft_from, start, start_position)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(perft_from, placing, placing)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(perft_from, middle_game, middle_game)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(perft_playing_from, start, start_position)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(perft_playing_from, middle_game, middle_game)
    ->Arg(6)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(search_from, start, start_position)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(search_from, middle_game, middle_game)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(depth_in_one_second, start, start_position)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(depth_in_one_second, middle_game, middle_game)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// One second each on 1, 2, 4, 8 and all threads (0).
void thread_counts(benchmark::internal::Benchmark* b) {
    b->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(0);
    b->Iterations(1)->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(parallel_second, start, start_position)->Apply(thread_counts);
BENCHMARK_CAPTURE(parallel_second, middle_game, middle_game)->Apply(thread_counts);

} // namespace
