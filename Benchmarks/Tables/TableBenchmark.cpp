// Speed of the endgame tables: generation per table size, the probe, and the
// engine's search with and without tables.
//
// The tables of up to eight pieces are generated into a temporary directory
// first (about half a minute); MORRIS_TABLES=DIR uses a finished set instead,
// such as the default set of up to ten pieces.

#include "GameRecord.h"
#include "Generator.h"
#include "Search.h"
#include "TableSet.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace morris;
using namespace morris::tables;

constexpr std::pair<int, int> generated_pairs[] = {{3, 3}, {3, 4}, {4, 4}, {3, 5}};

struct Tables {
    std::filesystem::path directory;
    bool owned = false;
    std::unique_ptr<TableSet> set;

    Tables() {
        if (const char* given = std::getenv("MORRIS_TABLES")) {
            directory = given;
        } else {
            std::string name =
                (std::filesystem::temp_directory_path() / "morris-bench-XXXXXX").string();
            if (!::mkdtemp(name.data())) throw std::runtime_error("no temporary directory");
            directory = name;
            owned = true;
            const int threads = static_cast<int>(std::thread::hardware_concurrency());
            for (const auto& [a, b] : generated_pairs) {
                const PairResult r = generate_pair(TableSet(directory), a, b, threads);
                write_table(directory, a, b, r.values[0], false);
                if (a != b) write_table(directory, b, a, r.values[1], false);
            }
        }
        set = std::make_unique<TableSet>(directory);
    }
    ~Tables() {
        std::error_code ignored;
        if (owned) std::filesystem::remove_all(directory, ignored);
    }
    Tables(const Tables&) = delete;
    Tables& operator=(const Tables&) = delete;
};

const Tables& tables() {
    static const Tables instance;
    return instance;
}

// Generates the pair A against B (from the tables already there) on T
// threads: canonical positions of both tables per second.
void Generate(benchmark::State& state) {
    const int a = static_cast<int>(state.range(0)), b = static_cast<int>(state.range(1));
    const int threads = static_cast<int>(state.range(2));
    const TableSet& set = *tables().set;
    std::uint64_t positions = 0;
    for (auto _ : state) {
        const PairResult r = generate_pair(set, a, b, threads);
        positions += r.positions;
        benchmark::DoNotOptimize(r.values[0].data());
    }
    state.counters["positions/s"] =
        benchmark::Counter(static_cast<double>(positions), benchmark::Counter::kIsRate);
}
BENCHMARK(Generate)
    ->ArgNames({"a", "b", "threads"})
    ->Args({3, 3, 1})
    ->Args({3, 4, 1})
    ->Args({4, 4, 1})
    ->Args({3, 3, 5})
    ->Args({3, 4, 5})
    ->Args({4, 4, 5})
    ->Args({3, 5, 5})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// Checks both tables of the pair A against B (of the set, held in memory as
// the tool holds them) on T threads, every value against the best of its
// successors: canonical positions of both tables per second.
void Check(benchmark::State& state) {
    const int a = static_cast<int>(state.range(0)), b = static_cast<int>(state.range(1));
    const int threads = static_cast<int>(state.range(2));
    OpenOptions options;
    options.in_memory = true;
    const TableSet set(tables().directory, options);
    if (!set.has(a, b) || !set.has(b, a)) {
        state.SkipWithError("the set lacks the pair");
        return;
    }
    // a against b, and b against a
    const std::vector<Entry> ab = set.values(a, b), ba = set.values(b, a);
    std::uint64_t per_check = 0;
    for (const Entry e : ab) per_check += e != unused_entry;
    if (a != b)
        for (const Entry e : ba) per_check += e != unused_entry;
    std::uint64_t positions = 0, wrong = 0;
    for (auto _ : state) {
        wrong += check_table(set, a, b, ab, ba, threads);
        if (a != b) wrong += check_table(set, b, a, ba, ab, threads);
        positions += per_check;
    }
    if (wrong) state.SkipWithError("the check found wrong values");
    state.counters["positions/s"] =
        benchmark::Counter(static_cast<double>(positions), benchmark::Counter::kIsRate);
}
BENCHMARK(Check)
    ->ArgNames({"a", "b", "threads"})
    ->Args({3, 4, 1})
    ->Args({4, 4, 1})
    ->Args({3, 5, 1})
    ->Args({3, 5, 3})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Random positions of every table of the set (`per_table` each), the same
// every run.
std::vector<std::pair<Bitboard, Bitboard>> random_positions(const TableSet& set, int per_table) {
    std::vector<std::pair<Bitboard, Bitboard>> positions;
    std::mt19937_64 random(3); // NOLINT(cert-msc32-c,cert-msc51-cpp)
    for (int a = min_pieces; a <= max_pieces; ++a)
        for (int b = min_pieces; b <= max_pieces; ++b) {
            if (!set.has(a, b)) continue;
            const TableIndex& index = set.index(a, b);
            for (int n = 0; n < per_table; ++n) {
                Bitboard mine, theirs;
                index.position(random() % index.size(), mine, theirs);
                positions.emplace_back(mine, theirs);
            }
        }
    return positions;
}

// One probe of a random position. kind 0: blocks from the cache (64 MB,
// after one round over 100 positions a table, whose blocks fit it); 1: a
// cache of one block, so that nearly every probe reads and unpacks a block
// (from the page cache); 2: the set held in memory, 1000 positions a table.
void Probe(benchmark::State& state) {
    OpenOptions options;
    if (state.range(0) == 1) options.cache_bytes = 0;
    options.in_memory = state.range(0) == 2;
    const TableSet set(tables().directory, options);
    const auto positions = random_positions(set, state.range(0) == 0 ? 100 : 1000);
    for (const auto& [mine, theirs] : positions) benchmark::DoNotOptimize(set.probe(mine, theirs));
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& [mine, theirs] = positions[i++ % positions.size()];
        benchmark::DoNotOptimize(set.probe(mine, theirs));
    }
}
BENCHMARK(Probe)->ArgName("kind")->Arg(0)->Arg(1)->Arg(2);

// Five pieces against four, and six against five: every capture leads into
// the tables of up to eight pieces from the first, of up to ten from the
// second; neither position is itself in them.
constexpr const char* endgames[] = {"0 0 0\n00..1.0...1..1..0..10...\n",
                                    "0 0 0\n00..1.0...1..1..0..10.10\n"};

void SearchEndgame(benchmark::State& state) {
    const bool with_tables = state.range(0) != 0;
    const engine::Position root = engine::read_state(endgames[state.range(1) == 11]);
    engine::Search search(18);
    if (with_tables) search.set_tables(tables().set.get());
    engine::SearchLimits limits;
    limits.depth = static_cast<int>(state.range(2));
    std::uint64_t nodes = 0;
    for (auto _ : state) {
        const engine::SearchResult r = search.run(root, engine::History(), limits);
        nodes += r.nodes;
        benchmark::DoNotOptimize(r.best);
    }
    state.counters["nodes/s"] =
        benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
}
BENCHMARK(SearchEndgame)
    ->ArgNames({"tables", "pieces", "depth"})
    ->Args({0, 9, 8})
    ->Args({1, 9, 8})
    ->Args({0, 11, 8})
    ->Args({1, 11, 8})
    ->Unit(benchmark::kMillisecond);

} // namespace
