// SPDX-License-Identifier: MIT
#include "platform/file/write_behind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>

namespace tavrin::platform {
namespace {

// Past its first 512 MiB the full buffers of a file that asked for it bypass the page
// cache. Buffered writes of gigabytes run into the kernel's dirty limit, and with a page
// cache full of other files into reclaim, and then go at a fraction of the disk's pace (on
// the machines measured, 4 GB took 3.9 to 8.5 s buffered against 1.7 s direct). Only for
// files nobody reads from the disk while they are written: a reader that followed the
// writer through the file would then wait for the disk (a conversion whose scene file went
// direct too was slower than one whose index file alone did, until its reader took the
// writer's buffers instead; see FileGrowth). Where to start was measured on the 1.25 GB conversion
// with a cache just emptied and one full of other files: 1 GiB gave 0.38 and 1.28 s, 512 MiB 0.41
// and 0.48 s, 256 MiB 0.56 and 0.65 s.
std::atomic<std::uint64_t> g_direct_from{kDirectWritesFrom};

// Buffered writes go into space reserved ahead of them in steps of this size. Extending a
// file page by page costs the file system a delayed allocation per page; into reserved
// blocks the same writes took half the time (1 GiB on ext4: 0.09-0.10 s against
// 0.17-1.26 s), and 16 MiB steps did as well as one reservation of the whole file.
constexpr std::uint64_t kReserveStep = std::uint64_t{32} << 20;

// 0, or the errno of the write that failed.
int WriteAt(int fd, const std::uint8_t* data, std::size_t size, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

bool Aligned(const std::uint8_t* data, std::size_t size, std::uint64_t offset) {
  constexpr std::size_t kAlign = kBufferAlignment;
  return reinterpret_cast<std::uintptr_t>(data) % kAlign == 0 && size % kAlign == 0 &&
         offset % kAlign == 0;
}

}  // namespace

void SetDirectWritesFrom(std::uint64_t offset) { g_direct_from = offset; }
std::uint64_t DirectWritesFrom() { return g_direct_from.load(std::memory_order_relaxed); }

WriteBehind::WriteBehind(int fd, bool direct)
    : fd_(fd), direct_fd_(direct ? kNotOpened : kUnavailable), thread_([this] { Run(); }) {}

WriteBehind::~WriteBehind() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !pending_; });
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
  if (direct_fd_ >= 0) ::close(direct_fd_);
  // What was reserved past the file's last byte goes back to the file system.
  struct stat st {};
  if (reserved_end_ > 0 && ::fstat(fd_, &st) == 0 &&
      static_cast<std::uint64_t>(st.st_size) < reserved_end_)
    static_cast<void>(::ftruncate(fd_, st.st_size));
}

void WriteBehind::ReserveFor(std::uint64_t end) {
  if (end <= reserved_end_) return;
  // Past the file's size: the size stays what has been written, for readers that follow it.
  const std::uint64_t from = reserved_end_;
  const std::uint64_t length = (end - from + kReserveStep - 1) / kReserveStep * kReserveStep;
  if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from), static_cast<off_t>(length)) !=
      0) {
    // Not taken (no such call here, or no room): the file grows as it is written. A part
    // reserved before the failure goes back at the end.
    reserved_end_ = UINT64_MAX;
    return;
  }
  reserved_end_ = from + length;
}

bool WriteBehind::Write(const std::uint8_t* data, std::size_t size, std::uint64_t offset) {
  const std::uint64_t direct_from = DirectWritesFrom();
  if (offset >= direct_from && direct_fd_ == kNotOpened) {
    // A second open of the same file, so that the caller's descriptor keeps its flags.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    direct_fd_ = ::open(self.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);
    if (direct_fd_ < 0) direct_fd_ = kUnavailable;
  }
  if (direct_fd_ >= 0 && offset >= direct_from && Aligned(data, size, offset)) {
    const int error = WriteAt(direct_fd_, data, size, offset);
    if (error != EINVAL) return error == 0;
    // The file system takes no direct writes (or other alignments): buffered from now on.
    ::close(direct_fd_);
    direct_fd_ = kUnavailable;
  }
  ReserveFor(offset + size);
  if (WriteAt(fd_, data, size, offset) != 0) return false;
  // Starts the disk write of pages past the first 512 MiB now instead of when the dirty
  // limit throttles the writer. Only advice; a file that takes none is written all the same.
  if (offset + size > direct_from)
    ::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(size),
                      SYNC_FILE_RANGE_WRITE);
  return true;
}

bool WriteBehind::Submit(const std::uint8_t* data, std::size_t size, std::uint64_t offset) {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !pending_; });
    if (failed_) return false;
    data_ = data;
    size_ = size;
    offset_ = offset;
    pending_ = true;
  }
  changed_.notify_all();
  return true;
}

bool WriteBehind::Wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !pending_; });
  return !failed_;
}

double WriteBehind::BusySeconds() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !pending_; });
  return busy_seconds_;
}

void WriteBehind::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return pending_ || stop_; });
    if (!pending_) return;
    const std::uint8_t* data = data_;
    const std::size_t size = size_;
    const std::uint64_t offset = offset_;
    lock.unlock();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = Write(data, size, offset);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    lock.lock();
    busy_seconds_ += took.count();
    if (!ok) failed_ = true;
    pending_ = false;
    changed_.notify_all();
  }
}

}  // namespace tavrin::platform
