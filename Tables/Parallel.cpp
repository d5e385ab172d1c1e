/*
 * Splits a range of indices among threads that draw chunks from one shared counter, so a slow
 * chunk holds up only its own worker. The counter, the stop flag and the first exception live on
 * the caller's stack, so the threads are joined before the call returns.
 */
#include "Parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace morris::tables {

void parallel_for(std::uint64_t n, int threads,
                  const std::function<void(int, std::uint64_t, std::uint64_t)>& body,
                  std::uint64_t chunk) {
    chunk = std::max<std::uint64_t>(1, chunk);
    std::atomic<std::uint64_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr failure;
    std::mutex failure_lock;
    auto work = [&](int worker) {
        try {
            while (!failed.load(std::memory_order_relaxed)) {
                const std::uint64_t begin = next.fetch_add(chunk, std::memory_order_relaxed);
                if (begin >= n) return;
                // The last chunk is cut short: n = 10 and chunk = 4 give the ranges 0 to 4, 4 to 8
                // and 8 to 10.
                body(worker, begin, begin + std::min(chunk, n - begin));
            }
        } catch (...) {
            const std::lock_guard lock(failure_lock);
            if (!failure) failure = std::current_exception();
            failed = true;
        }
    };
    // Rounds up without forming n + chunk, which could overflow.
    const std::uint64_t chunks = n / chunk + (n % chunk != 0);
    const auto workers = static_cast<int>(
        std::clamp<std::uint64_t>(chunks, 1, static_cast<std::uint64_t>(std::max(1, threads))));
    std::vector<std::thread> pool;
    pool.reserve(static_cast<std::size_t>(workers - 1));
    try {
        for (int t = 1; t < workers; ++t) pool.emplace_back(work, t);
    } catch (const std::system_error&) {
        // No more threads to be had: those there are do the work.
    }
    work(0);
    for (auto& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
}

} // namespace morris::tables
