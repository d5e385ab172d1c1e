#pragma once

#include <cstdint>
#include <functional>

namespace morris::tables {

// Runs body(worker, begin, end) over [0, n), the threads taking chunks of
// `chunk` in turn; workers are numbered from 0 below `threads`, and the
// calling thread is worker 0. No more threads start than there are chunks.
// Once a body throws no further chunks are handed out, and the first
// exception is thrown again after every thread has finished.
void parallel_for(std::uint64_t n, int threads,
                  const std::function<void(int, std::uint64_t, std::uint64_t)>& body,
                  std::uint64_t chunk = 1 << 14);

} // namespace morris::tables
