// SPDX-License-Identifier: MIT
// Writes the full buffers of one file on a thread of its own, one at a time and in the
// order handed in, so that filling the next buffer overlaps the system's copy of the last.
// When asked to, buffers past the first kDirectWritesFrom bytes whose address, size and
// offset are multiples of platform::kBufferAlignment go to the disk directly, around the page
// cache. Buffered writes go into space reserved ahead of them, past the file's size (which
// stays the bytes written); what is left of it goes back when the writer ends.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/file/aligned_buffer.h"

namespace tavrin::platform {

inline constexpr std::uint64_t kDirectWritesFrom = std::uint64_t{512} << 20;
// Where direct writes may start in every file written from now on that takes them
// (kDirectWritesFrom unless set; for tests, which cannot write that much).
void SetDirectWritesFrom(std::uint64_t offset);
std::uint64_t DirectWritesFrom();

class WriteBehind {
 public:
  // Starts the thread; throws std::system_error when the system refuses one. `direct`:
  // large files go around the page cache (see SetDirectWritesFrom).
  WriteBehind(int fd, bool direct);
  ~WriteBehind();  // finishes the write in progress, gives back unused reserved space
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // Waits until the buffer handed in before is written, then starts on this one; the
  // caller leaves `data` alone until the next Submit or Wait returns. False once any
  // write failed (this buffer is then not written).
  bool Submit(const std::uint8_t* data, std::size_t size, std::uint64_t offset);
  // Waits until nothing is pending; false when any write failed.
  bool Wait();
  // Waits until nothing is pending; the seconds this thread has spent in the system's
  // writes so far (the pace at which the system took the bytes, one buffer at a time).
  double BusySeconds();

 private:
  static constexpr int kNotOpened = -1;
  static constexpr int kUnavailable = -2;
  void Run();
  bool Write(const std::uint8_t* data, std::size_t size, std::uint64_t offset);
  void ReserveFor(std::uint64_t end);

  const int fd_;
  int direct_fd_;  // the same file opened for direct writes, used by Run only
  std::mutex mutex_;
  std::condition_variable changed_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::uint64_t offset_ = 0;
  bool pending_ = false;
  bool failed_ = false;
  bool stop_ = false;
  double busy_seconds_ = 0;
  // Space reserved for buffered writes up to here (Run only; UINT64_MAX once the file system
  // took no reservation: none is asked for again, and what it took goes back at the end).
  std::uint64_t reserved_end_ = 0;
  std::thread thread_;  // last: starts once the members above exist
};

}  // namespace tavrin::platform
