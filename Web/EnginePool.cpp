/*
 * Runs engine jobs on threads that each own an engine. submit() queues a job, and a worker takes
 * the first one it may take, thinks without the lock held, and hands the move or an error text to
 * the job's done. One mutex guards the queue, the closing flag and each worker's key and cancelled
 * flag, so a job is found by its key either waiting or running. Two calls cut a job short: after
 * stop() it still answers, after cancel() it does not.
 */
#include "EnginePool.h"

#include "Failure.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace web {

namespace {

class ProgressRelay : public EngineProgress {
public:
    // Only a reference is kept, so the function must outlive the relay; in run() the job holding
    // it lives until the think is over.
    explicit ProgressRelay(const std::function<void(const EngineInfo&)>& relay) : relay_(relay) {}
    void update(const EngineInfo& info) override {
        if (relay_) relay_(info);
    }

private:
    const std::function<void(const EngineInfo&)>& relay_;
};

// A limit of 0 does not count as short: 1 and 1000 ms do, 1001 does not.
bool is_short(const EngineJob& job) {
    return job.limits.time_ms > 0 && job.limits.time_ms <= short_think_ms;
}

} // namespace

EnginePool::EnginePool(const std::string& path, std::size_t workers,
                       const host::EngineSettings& settings, std::size_t short_workers)
    : library_(std::make_unique<host::EngineLibrary>(path)), path_(path) {
    const std::size_t general = std::max<std::size_t>(workers, 1);
    for (std::size_t i = 0; i < general + short_workers; ++i) {
        auto worker = std::make_unique<Worker>();
        // With 2 workers and 1 short worker, i runs from 0 to 2 and only the last is short_only.
        worker->short_only = i >= general;
        worker->computer.engine = library_->create();
        // What the engine says of its settings is printed once.
        host::apply_settings(*worker->computer.engine, path, settings, i == 0);
        worker->computer.path = path;
        max_level_ = worker->computer.engine->maxLevel();
        workers_.push_back(std::move(worker));
    }
    // Threads start only after every engine is made, so a throw in the loop above leaves no
    // running thread behind.
    for (auto& worker : workers_) worker->thread = std::thread([this, &w = *worker] { run(w); });
}

EnginePool::~EnginePool() {
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
        queue_.clear();
        for (auto& worker : workers_)
            if (!worker->key.empty()) {
                worker->cancelled = true;
                worker->computer.engine->stop();
            }
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker->thread.join();
}

void EnginePool::submit(EngineJob job) {
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
    }
    // A worker for long thinks only may not take it: wake them all.
    wake_.notify_all();
}

std::deque<EngineJob>::iterator EnginePool::next_for(const Worker& worker) {
    if (!worker.short_only) return queue_.begin();
    return std::find_if(queue_.begin(), queue_.end(), is_short);
}

bool EnginePool::stop(const std::string& key) {
    const std::lock_guard lock(mutex_);
    bool found = false;
    for (auto& worker : workers_)
        if (worker->key == key) {
            worker->computer.engine->stop();
            found = true;
        }
    for (EngineJob& job : queue_)
        if (job.key == key) {
            job.limits.depth = 1;
            job.limits.time_ms = 1;
            found = true;
        }
    // A stopped job is short now.
    if (found) wake_.notify_all();
    return found;
}

void EnginePool::cancel(const std::string& key) {
    const std::lock_guard lock(mutex_);
    std::erase_if(queue_, [&](const EngineJob& job) { return job.key == key; });
    for (auto& worker : workers_)
        if (worker->key == key) {
            worker->cancelled = true;
            worker->computer.engine->stop();
        }
}

void EnginePool::run(Worker& worker) {
    for (;;) {
        EngineJob job;
        {
            std::unique_lock lock(mutex_);
            // The lock is held from here until key is set, so stop() and cancel() cannot miss a
            // job on its way from the queue to the worker.
            wake_.wait(lock, [&] { return closing_ || next_for(worker) != queue_.end(); });
            if (closing_) return;
            const auto next = next_for(worker);
            job = std::move(*next);
            queue_.erase(next);
            worker.key = job.key;
            worker.cancelled = false;
        }
        std::string move;
        std::string error;
        try {
            worker.computer.limits = job.limits;
            ProgressRelay relay(job.progress);
            move = host::engine_move(worker.computer, job.record, &relay);
            if (move.empty()) error = "the engine has no move here";
        } catch (const std::exception& failure) {
            error = failure.what();
        }
        bool cancelled = false;
        {
            const std::lock_guard lock(mutex_);
            cancelled = worker.cancelled || closing_;
            worker.key.clear();
        }
        // Called without the lock, since done may submit the next job, which locks mutex_ again.
        if (!cancelled && job.done) job.done(move, error);
    }
}

} // namespace web
