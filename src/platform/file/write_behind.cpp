// SPDX-License-Identifier: MIT
#include "platform/file/write_behind.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

namespace tavrin::platform {
namespace {

constexpr std::uint64_t kEarlyWritebackFrom = std::uint64_t{1} << 30;

bool WriteAt(int fd, const std::uint8_t* data, std::size_t size, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

WriteBehind::WriteBehind(int fd) : fd_(fd), thread_([this] { Run(); }) {}

WriteBehind::~WriteBehind() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !pending_; });
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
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

void WriteBehind::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return pending_ || stop_; });
    if (!pending_) return;
    const std::uint8_t* data = data_;
    const std::size_t size = size_;
    const std::uint64_t offset = offset_;
    lock.unlock();
    const bool ok = WriteAt(fd_, data, size, offset);
    // Past the first gigabyte, starts the disk write of these pages now instead of when
    // the kernel's dirty limit throttles the writer: a large file keeps its pace and its
    // pages stay cached for a read-back. (Below, early writeback measured slower.) Only
    // advice; a file that takes none (a pipe, a device) is written all the same.
    if (ok && offset + size > kEarlyWritebackFrom) {
      ::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(size),
                        SYNC_FILE_RANGE_WRITE);
    }
    lock.lock();
    if (!ok) failed_ = true;
    pending_ = false;
    changed_.notify_all();
  }
}

}  // namespace tavrin::platform
