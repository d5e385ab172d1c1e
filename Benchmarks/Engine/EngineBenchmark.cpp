// Perft and search speed of the engine, on one core, and the top level's
// parallel search on several.

#include "FittedWeights.h"
#include "GameRecord.h"
#include "Perft.h"
#include "Search.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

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

// Searched positions per second at a fixed depth, with the engine's weights,
// the self-play weights or those fitted to the tables (tapered while placing
// or not).
void search_from(benchmark::State& state, const char* text,
                 const PhaseWeights& weights = engine_weights) {
    const Position root = read_state(text);
    SearchLimits limits;
    limits.depth = static_cast<int>(state.range(0));
    Search search;
    search.set_weights(weights);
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
void depth_in_one_second(benchmark::State& state, const char* text,
                         const PhaseWeights& weights = engine_weights) {
    const Position root = read_state(text);
    SearchLimits limits;
    limits.time_ms = 1000;
    Search search;
    search.set_weights(weights);
    SearchResult r;
    for (auto _ : state) r = search.run(root, History(), limits);
    state.counters["depth"] = r.depth;
    state.counters["nodes"] = static_cast<double>(r.nodes);
}

// The top level thinking to the end of a budget of `ms`, with the table of
// a fresh Search.
SearchLimits top_level(int ms) {
    SearchLimits limits;
    limits.time_ms = ms;
    limits.manage_time = true;
    limits.whole_budget = true;
    return limits;
}

// Sets the threads of `search` to range(0) (0: one per core) and names them.
void use_threads(benchmark::State& state, Search& search) {
    search.set_threads(static_cast<int>(state.range(0)));
    state.counters["threads"] = search.threads();
}

// The top level's search for one second on range(0) threads, with a fresh
// table: positions per second and the depth completed.
void parallel_second(benchmark::State& state, const char* text) {
    const Position root = read_state(text);
    const SearchLimits limits = top_level(1000);
    std::uint64_t nodes = 0;
    double seconds = 0;
    int depth = 0;
    for (auto _ : state) {
        Search search;
        use_threads(state, search);
        const SearchResult r = search.run(root, History(), limits);
        nodes += r.nodes;
        seconds += r.elapsed_ms / 1000.0;
        depth = r.depth;
    }
    state.counters["depth"] = depth;
    state.counters["Mnps"] = static_cast<double>(nodes) / seconds / 1e6;
}

using Clock = std::chrono::steady_clock;

// A delay in milliseconds measured once an iteration, reported as its mean
// and its worst.
class Delays {
public:
    void add(Clock::time_point since, double allowed_ms = 0) {
        const double ms =
            std::chrono::duration<double, std::milli>(Clock::now() - since).count() - allowed_ms;
        worst_ = std::max(worst_, ms);
        total_ += ms;
        ++count_;
    }
    void report(benchmark::State& state, const std::string& name) const {
        state.counters["mean_" + name] = total_ / count_;
        state.counters["worst_" + name] = worst_;
    }

private:
    double worst_ = 0;
    double total_ = 0;
    int count_ = 0;
};

// How long the top level on range(0) threads takes to answer after stop()
// from another thread, a quarter of a second into a one-minute search.
void stop_latency(benchmark::State& state, const char* text) {
    const Position root = read_state(text);
    const SearchLimits limits = top_level(60'000);
    Delays delays;
    for (auto _ : state) {
        Search search;
        use_threads(state, search);
        std::atomic<bool> started{false};
        std::thread searcher([&] {
            const SearchResult r =
                search.run(root, History(), limits, [&](const SearchResult&) { started = true; });
            benchmark::DoNotOptimize(r.best);
        });
        while (!started) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const Clock::time_point stopped = Clock::now();
        search.stop();
        searcher.join();
        delays.add(stopped);
    }
    delays.report(state, "ms");
}

// How far past its budget of range(1) ms the top level on range(0) threads
// answers.
void budget_overrun(benchmark::State& state, const char* text) {
    const Position root = read_state(text);
    const SearchLimits limits = top_level(static_cast<int>(state.range(1)));
    Delays delays;
    for (auto _ : state) {
        Search search;
        use_threads(state, search);
        const Clock::time_point start = Clock::now();
        const SearchResult r = search.run(root, History(), limits);
        delays.add(start, limits.time_ms);
        benchmark::DoNotOptimize(r.best);
    }
    delays.report(state, "over_ms");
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
BENCHMARK_CAPTURE(search_from, start_self_play, start_position, PhaseWeights{self_play_weights})
    ->Arg(8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(search_from, middle_game_self_play, middle_game, PhaseWeights{self_play_weights})
    ->Arg(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(search_from, start_fitted, start_position, fitted_weights)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(search_from, middle_game_fitted, middle_game, fitted_weights)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(search_from, start_tapered, start_position, tapered_weights)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(depth_in_one_second, start, start_position)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(depth_in_one_second, middle_game, middle_game)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(depth_in_one_second, start_self_play, start_position,
                  PhaseWeights{self_play_weights})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(depth_in_one_second, middle_game_self_play, middle_game,
                  PhaseWeights{self_play_weights})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(depth_in_one_second, start_fitted, start_position, fitted_weights)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(depth_in_one_second, middle_game_fitted, middle_game, fitted_weights)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(depth_in_one_second, start_tapered, start_position, tapered_weights)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// One second each on 1, 2, 4, 8 and all threads (0).
void thread_counts(benchmark::internal::Benchmark* b) {
    b->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(0);
    b->Iterations(1)->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(parallel_second, start, start_position)->Apply(thread_counts);
BENCHMARK_CAPTURE(parallel_second, middle_game, middle_game)->Apply(thread_counts);

// Ten stops, and ten budgets of 100 ms and of one second, on 1, 4 and all threads.
BENCHMARK_CAPTURE(stop_latency, middle_game, middle_game)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(4)
    ->Arg(0)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(budget_overrun, middle_game, middle_game)
    ->ArgNames({"threads", "ms"})
    ->ArgsProduct({{1, 4, 0}, {100, 1000}})
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

} // namespace
