// The threads that share out the tables' passes: every index once, and a
// failure on any thread comes back to the caller instead of ending the
// program.

#include "Parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

using morris::tables::parallel_for;

TEST(ParallelFor, VisitsEveryIndexOnceOnWorkersBelowTheCount) {
    struct Case {
        std::uint64_t n, chunk;
        int threads;
    };
    // The edges of the split: nothing to do, fewer indices than one chunk, a short last chunk
    // (1000 in sevens leaves 6), a chunk of 0 and a thread count of 0.
    const Case cases[] = {{0, 16, 4},   {1, 16, 4},  {15, 16, 8}, {1000, 7, 6},
                          {4096, 1, 3}, {100, 0, 2}, {50, 10, 0}};
    for (const Case& c : cases) {
        // Atomic counters, so that an index handed to two threads at once shows as 2 and is not
        // lost in a data race.
        std::vector<std::atomic<int>> seen(c.n);
        std::atomic<bool> bad_worker{false};
        parallel_for(
            c.n, c.threads,
            [&](int worker, std::uint64_t begin, std::uint64_t end) {
                // Zero threads still need one worker, so number 0 is accepted there.
                if (worker < 0 || worker >= std::max(1, c.threads)) bad_worker = true;
                for (std::uint64_t i = begin; i < end; ++i) ++seen[i];
            },
            c.chunk);
        std::uint64_t wrong = 0;
        // Skipped and repeated indices both count, and a bad case gives one failure, not
        // thousands.
        for (const auto& s : seen) wrong += s != 1;
        EXPECT_EQ(wrong, 0u) << c.n << " in chunks of " << c.chunk << " on " << c.threads;
        EXPECT_FALSE(bad_worker) << c.n << " on " << c.threads;
    }
}

TEST(ParallelFor, AFailureOnAnyThreadStopsTheRestAndIsThrownToTheCaller) {
    for (const int threads : {1, 4}) {
        std::atomic<std::uint64_t> done{0};
        // 1048576 indices in chunks of 64 make 16384 chunks, so the failure comes early.
        const std::uint64_t n = 1 << 20;
        EXPECT_THROW(parallel_for(
                         n, threads,
                         [&](int, std::uint64_t begin, std::uint64_t end) {
                             // Counted from zero, chunk 10 begins at 10 * 64 = 640.
                             if (begin == std::uint64_t{640}) throw std::runtime_error("chunk 10");
                             done += end - begin;
                         },
                         64),
                     std::runtime_error);
        EXPECT_LT(done.load(), n) << "chunks handed out after the failure, " << threads;
    }
}

} // namespace
