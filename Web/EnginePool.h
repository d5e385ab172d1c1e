// Engine thinking on a bounded pool of threads of its own, so that long
// thinks never hold a connection thread. Each worker has its own engine: an
// engine object thinks about one record at a time.
#pragma once

#include "Computer.h"
#include "Engine.h"
#include "Record.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace web {

struct EngineJob {
    std::string key; // names the job for stop() and cancel()
    host::GameRecord record;
    EngineLimits limits;
    // Called on the worker's thread; must return quickly.
    std::function<void(const EngineInfo&)> progress;
    // Called on the worker's thread with the move, or an empty move and the
    // reason when the engine failed or had none. Not called for a cancelled job.
    std::function<void(const std::string& move, const std::string& error)> done;
};

// Thinks of up to `short_think_ms` are short. A short think never waits
// behind long ones: besides the workers, which take jobs in the order they
// came, one worker (or more) takes only short ones.
inline constexpr std::int32_t short_think_ms = 1000;

class EnginePool {
public:
    // Loads the engine library at `path` and starts `workers` threads plus
    // `short_workers` for short thinks only, each with an engine of its own
    // made with `settings`. Throws host::Failure when it cannot be loaded or
    // refuses a setting.
    EnginePool(const std::string& path, std::size_t workers,
               const host::EngineSettings& settings = {}, std::size_t short_workers = 1);
    ~EnginePool();
    EnginePool(const EnginePool&) = delete;
    EnginePool& operator=(const EnginePool&) = delete;

    std::int32_t max_level() const { return max_level_; }

    void submit(EngineJob job);
    // Asks the job named `key` to answer now: a running engine through
    // Engine::stop(), a waiting job by thinking briefly. Returns whether
    // there was such a job.
    bool stop(const std::string& key);
    // Drops a waiting job named `key` and stops a running one; `done` is not
    // called for either.
    void cancel(const std::string& key);

private:
    struct Worker {
        host::Computer computer; // its engine lives as long as the pool
        std::string key;         // of the running job, empty when idle
        bool cancelled = false;  // the running job's answer is unwanted
        bool short_only = false;
        std::thread thread;
    };
    void run(Worker& worker);
    // The next job `worker` may take, or the end of the queue.
    std::deque<EngineJob>::iterator next_for(const Worker& worker);

    std::unique_ptr<host::EngineLibrary> library_;
    std::string path_;
    std::int32_t max_level_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<EngineJob> queue_;
    std::vector<std::unique_ptr<Worker>> workers_;
    bool closing_ = false;
};

} // namespace web
