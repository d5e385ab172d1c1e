// The console report of Google Benchmark, followed by a summary that sets
// every figure against the bare limit measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

// The benchmark every figure is compared with: replaying the recorded games on
// two plain words.
inline constexpr const char* bare_limit_name = "Replay/bare_limit";
// The replay of the same games through Game, which the target is about.
inline constexpr const char* replay_name = "Replay/Game";
// Both replays in turns, slice by slice, with the ratio as its counter.
inline constexpr const char* side_by_side_name = "Replay/side_by_side";
// The most an accepted move through Game may cost, in bare-limit moves.
inline constexpr double accepted_move_target = 1.2;

class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

    // Whether a benchmark stopped with an error, such as a setup that no
    // longer reaches its situation.
    bool failed() const { return failed_; }

private:
    struct Figure {
        std::string name;
        double nanoseconds; // per iteration: one move, one call
        std::map<std::string, double> counters;
        int threads;
    };
    const Figure* find(const std::string& name) const;

    std::vector<Figure> figures_;
    bool failed_ = false;
};

} // namespace bench
