// SPDX-License-Identifier: MIT
// The fuzzers' input as a file the library can open by path, kept in memory.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_entry.h"

namespace tavrin::fuzzing {

class MemoryFile {
 public:
  explicit MemoryFile(const char* name) : fd_(::memfd_create(name, MFD_CLOEXEC)) {
    if (fd_ < 0) std::abort();
    path_ = u"/proc/self/fd/";
    for (char c : std::to_string(fd_)) path_ += static_cast<char16_t>(c);
  }
  ~MemoryFile() { ::close(fd_); }

  // Replaces the content.
  void Fill(const std::uint8_t* data, std::size_t size) {
    if (::ftruncate(fd_, 0) != 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
  }

  std::uint64_t Size() const { return static_cast<std::uint64_t>(::lseek(fd_, 0, SEEK_END)); }
  const std::u16string& path() const { return path_; }

 private:
  int fd_;
  std::u16string path_;
};

}  // namespace tavrin::fuzzing
