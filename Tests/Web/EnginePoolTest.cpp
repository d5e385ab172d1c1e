// The web board's engine threads: a short think is not kept waiting by long ones.
#include "EnginePool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

TEST(EnginePool, AShortThinkDoesNotWaitBehindLongOnes) {
    std::mutex mutex;
    std::condition_variable answered;
    std::vector<std::string> order;
    const auto job = [&](const std::string& key, std::int32_t time_ms) {
        web::EngineJob job;
        job.key = key;
        job.limits.time_ms = time_ms; // the top level: as long as the time allows
        job.done = [&, key](const std::string&, const std::string&) {
            {
                const std::lock_guard lock(mutex);
                order.push_back(key);
            }
            answered.notify_all();
        };
        return job;
    };
    web::EnginePool pool(MORRIS_ENGINE_FILE, 2);
    // Six games of the computer against itself, thinking long, then a new one.
    for (int i = 0; i < 6; ++i) pool.submit(job("long " + std::to_string(i), 30000));
    pool.submit(job("short", 50));
    std::unique_lock lock(mutex);
    // The bound only keeps a broken pool from hanging the test.
    answered.wait_for(lock, std::chrono::seconds(60), [&] { return !order.empty(); });
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front(), "short");
    // The pool's end stops the long thinks without answering them.
}

} // namespace
