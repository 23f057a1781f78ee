// SPDX-License-Identifier: MIT
// A loop over independent items on a few threads: the calling thread works too, each item
// is taken once, and the call returns when all are done. Plain threads started per call:
// the loops it serves (a model's images, a large number list) run for milliseconds, against
// some tens of microseconds to start a thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tavrin::platform {

// The machine's cores, at least 1.
inline unsigned Cores() { return std::max(1u, std::thread::hardware_concurrency()); }

// Calls body(i) for every i below `count`, on up to `threads` threads (this one among them).
// A thread that cannot be started leaves its items to the others. The first exception a
// body throws is thrown here once every thread has stopped; the items not yet taken then
// are left undone.
template <typename Body>
void ParallelFor(std::size_t count, unsigned threads, const Body& body) {
  const std::size_t helpers = std::min<std::size_t>(std::max(1u, threads), count) - (count > 0);
  if (helpers == 0) {
    for (std::size_t i = 0; i < count; ++i) body(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr first;
  std::mutex first_mutex;
  auto work = [&] {
    try {
      for (std::size_t i; !failed.load(std::memory_order_relaxed) && (i = next++) < count;) body(i);
    } catch (...) {
      std::lock_guard lock(first_mutex);
      if (!first) first = std::current_exception();
      failed = true;
    }
  };
  std::vector<std::thread> started;
  started.reserve(helpers);
  for (std::size_t t = 0; t < helpers; ++t) {
    try {
      started.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  for (std::thread& t : started) t.join();
  if (first) std::rethrow_exception(first);
}

}  // namespace tavrin::platform
