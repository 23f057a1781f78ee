// SPDX-License-Identifier: MIT
// Writes the full buffers of one file on a thread of its own, one at a time and in the
// order handed in, so that filling the next buffer overlaps the system's copy of the last.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tavrin::platform {

class WriteBehind {
 public:
  // Starts the thread; throws std::system_error when the system refuses one.
  explicit WriteBehind(int fd);
  ~WriteBehind();  // finishes the write in progress
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // Waits until the buffer handed in before is written, then starts on this one; the
  // caller leaves `data` alone until the next Submit or Wait returns. False once any
  // write failed (this buffer is then not written).
  bool Submit(const std::uint8_t* data, std::size_t size, std::uint64_t offset);
  // Waits until nothing is pending; false when any write failed.
  bool Wait();

 private:
  void Run();

  const int fd_;
  std::mutex mutex_;
  std::condition_variable changed_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::uint64_t offset_ = 0;
  bool pending_ = false;
  bool failed_ = false;
  bool stop_ = false;
  std::thread thread_;  // last: starts once the members above exist
};

}  // namespace tavrin::platform
