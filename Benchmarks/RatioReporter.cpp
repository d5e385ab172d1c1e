/*
 * Prints the usual console output while keeping one figure per benchmark name, then compares those
 * figures once the runs are over. ReportRuns fills figures_ batch by batch; Finalize reads it
 * through find and prints up to three sections: costs against the bare limit, the verdict on the
 * target, and throughput by thread count. A section whose benchmarks were not run is left out. An
 * errored run leaves no figure but sets failed_, which main turns into the exit status.
 */
#include "RatioReporter.h"

#include <cstdio>

namespace bench {

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        failed_ = failed_ || run.error_occurred;
        // An errored run has no usable time, so it must not become a reference or a divisor later.
        if (run.error_occurred) continue;
        // With repetitions the median stands for the benchmark.
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (run.run_type != Run::RT_Iteration && !median) continue;
        // The time comes in the run's own unit and is stored in nanoseconds: 1.5 ms is divided by
        // 1e3 and multiplied by 1e9, giving 1,500,000.
        Figure figure{run.run_name.str(),
                      run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) *
                          1e9,
                      {},
                      static_cast<int>(run.threads)};
        for (const auto& [name, counter] : run.counters) figure.counters[name] = counter.value;
        Figure* known = nullptr;
        for (Figure& f : figures_)
            if (f.name == figure.name) known = &f;
        // The first repetition holds the place until the median overwrites it; later repetitions
        // are dropped.
        if (!known)
            figures_.push_back(figure);
        else if (median)
            *known = figure;
    }
}

// The pointer goes into figures_, so it holds only while nothing is added to the vector.
const RatioReporter::Figure* RatioReporter::find(const std::string& name) const {
    for (const Figure& f : figures_)
        if (f.name == name) return &f;
    return nullptr;
}

void RatioReporter::Finalize() {
    ConsoleReporter::Finalize();
    std::FILE* out = stdout;
    std::fflush(out);
    // The bare limit measured in turns with Game is the steadier reference;
    // the bare replay run on its own stands in when that was not run.
    const Figure* paired = find(side_by_side_name);
    if (paired && !paired->counters.count("bare_ns")) paired = nullptr;
    const Figure* bare = find(bare_limit_name);
    // Zero means that neither reference was run, and the table is then skipped.
    const double reference = paired ? paired->counters.at("bare_ns") : bare ? bare->nanoseconds : 0;
    if (reference > 0) {
        std::fprintf(out, "\nFigures against the bare limit (%.2f ns per move, from %s)\n\n",
                     reference, paired ? side_by_side_name : bare_limit_name);
        std::fprintf(out, "%-50s %12s %10s %12s\n", "benchmark", "ns per call", "x bare",
                     "x message");
        for (const Figure& f : figures_) {
            // The figures of the replay in turns are in its own line below.
            if (f.threads != 1 || &f == paired) continue;
            std::fprintf(out, "%-50s %12.2f %10.2f", f.name.c_str(), f.nanoseconds,
                         f.nanoseconds / reference);
            // A rejection is set against building its message alone.
            const std::string rejected = "Rejected/";
            if (f.name.compare(0, rejected.size(), rejected) == 0) {
                // Rejected/too_long is divided by Message/too_long; without that partner the
                // column stays blank.
                if (const Figure* message = find("Message/" + f.name.substr(rejected.size())))
                    std::fprintf(out, " %12.2f", f.nanoseconds / message->nanoseconds);
            }
            std::fputc('\n', out);
        }
    }

    if (paired) {
        // The replay sets ratio and game_ns together with bare_ns, so the earlier check for
        // bare_ns covers these lookups too.
        const double ratio = paired->counters.at("ratio");
        std::fprintf(
            out,
            "\nReplaying the recorded games in turns (%s), an accepted move through Game costs\n"
            "%.2f ns against %.2f ns on two words: %.2f times the bare limit, target of at most "
            "%.1f %s.\n",
            side_by_side_name, paired->counters.at("game_ns"), paired->counters.at("bare_ns"),
            ratio, accepted_move_target, ratio <= accepted_move_target ? "met" : "NOT met");
    }

    // Throughput of independent games per thread count, against one thread.
    double single = 0;
    bool heading = false;
    for (const Figure& f : figures_) {
        const auto items = f.counters.find("items_per_second");
        if (f.name.compare(0, 8, "Scaling/") != 0 || items == f.counters.end()) continue;
        if (!heading) {
            std::fprintf(out, "\n%-50s %8s %14s %10s\n", "scaling", "threads", "moves per s",
                         "speed-up");
            heading = true;
        }
        // The one-thread row must come before the others, as it does in registration order; rows
        // met without it show a speed-up of 0.00.
        if (f.threads == 1) single = items->second;
        std::fprintf(out, "%-50s %8d %14.4g %10.2f\n", f.name.c_str(), f.threads, items->second,
                     single > 0 ? items->second / single : 0.0);
    }
    std::fflush(out);
}

} // namespace bench
