// SPDX-License-Identifier: MIT
// Image files read ahead on a few threads, in the order named: each is read once, whole,
// and handed over once to the reader that asks for it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "collada/image_source.h"

namespace tavrin::collada {

// The first `size` bytes of the file at `path`; false when it has fewer or cannot be read.
// (A file that changed its size since it was measured is told by the size Take compares.)
bool ReadFileStart(const std::u16string& path, std::uint64_t size, std::string* bytes);

struct Prefetched {
  // Starts reading `files` (each with the size it had when named) on up to `threads`.
  Prefetched(std::vector<std::pair<std::u16string, std::uint64_t>> files, unsigned threads);
  ~Prefetched();  // files not begun are left; one being read is finished first
  Prefetched(const Prefetched&) = delete;
  Prefetched& operator=(const Prefetched&) = delete;

  // The bytes of `file` when it was read ahead, whole, with `size` bytes (waiting for its
  // read); false otherwise, and for a file already taken.
  bool Take(const std::u16string& file, std::uint64_t size, std::string* bytes);

 private:
  struct Entry {
    std::u16string path;
    std::uint64_t size = 0;
    std::string bytes;
    bool done = false, read = false, taken = false;
  };
  void Work();

  std::vector<Entry> entries_;
  std::unordered_map<std::u16string, std::size_t> by_path_;
  std::atomic<std::size_t> next_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

}  // namespace tavrin::collada
