// SPDX-License-Identifier: MIT
#include "collada/image_prefetch.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "platform/file/input_file.h"

namespace tavrin::collada {

// Reads a list of image files on worker threads and hands each one's bytes over once. The
// constructor fills the entry table before it starts any thread, and the table keeps its size from
// then on. Workers claim entries by counting next_ up and publish bytes and flags under the mutex,
// where Take waits for them. ReadFileStart does the reading itself and also serves callers that
// have nothing read ahead.
bool ReadFileStart(const std::u16string& path, std::uint64_t size, std::string* bytes) {
  platform::InputFile in;
  std::string reason;
  if (!in.Open(path, &reason)) return false;
  bytes->resize(size);
  return in.ReadAt(0, bytes->data(), static_cast<std::size_t>(size)) == size;
}

Prefetched::Prefetched(std::vector<std::pair<std::u16string, std::uint64_t>> files,
                       unsigned threads) {
  entries_.reserve(files.size());
  for (auto& [path, size] : files) {
    // A path named twice keeps its first entry and size. The index stored is the one the entry
    // gets by the push below.
    if (!by_path_.emplace(path, entries_.size()).second) continue;
    Entry entry;
    entry.path = std::move(path);
    entry.size = size;
    entries_.push_back(std::move(entry));
  }
  const std::size_t wanted = std::min<std::size_t>(threads, entries_.size());
  for (std::size_t t = 0; t < wanted; ++t) {
    try {
      threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      break;  // fewer threads; with none, Take finds nothing read and Read reads itself
    }
  }
}

Prefetched::~Prefetched() {
  stop_ = true;
  for (std::thread& t : threads_) t.join();
}

void Prefetched::Work() {
  for (std::size_t i; !stop_ && (i = next_++) < entries_.size();) {
    std::string bytes;
    bool read = false;
    try {
      read = ReadFileStart(entries_[i].path, entries_[i].size, &bytes);
    } catch (const std::exception&) {  // no memory for it: Read tries, and says so
      bytes.clear();
    }
    std::lock_guard lock(mutex_);
    entries_[i].bytes = std::move(bytes);
    entries_[i].read = read;
    entries_[i].done = true;
    changed_.notify_all();
  }
}

bool Prefetched::Take(const std::u16string& file, std::uint64_t size, std::string* bytes) {
  const auto found = by_path_.find(file);
  if (found == by_path_.end() || threads_.empty()) return false;
  Entry& entry = entries_[found->second];
  std::unique_lock lock(mutex_);
  // Another size means the file changed since it was named, so the caller has to read it afresh.
  if (entry.taken || entry.size != size) return false;
  changed_.wait(lock, [&] { return entry.done; });
  // Marked before the result is looked at, so a failed read is also reported just once.
  entry.taken = true;
  if (!entry.read) return false;
  *bytes = std::move(entry.bytes);
  return true;
}

}  // namespace tavrin::collada
