// SPDX-License-Identifier: MIT
// A regular file open for reading, for the model loader and the image codecs: a FIFO or a
// device named as a model or an image is refused at once (the open does not block).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tavrin::platform {

class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // False with `*reason`: it cannot be opened, or it is a directory, FIFO, device or socket.
  bool Open(const std::u16string& path, std::string* reason);
  // The size when it was opened.
  std::uint64_t Size() const { return size_; }

  // Up to `n` bytes from `offset`: fewer only at the end or on a read error. Any number of
  // threads may read at once; the position of Read does not move.
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t n) const;

  // Reading on from the position, buffered: up to `n` bytes, fewer only at the end or on a
  // read error (then ReadFailed tells).
  std::size_t Read(void* buffer, std::size_t n);
  bool ReadFailed() const;
  // Back to the first byte.
  void Rewind();

 private:
  std::FILE* file_ = nullptr;  // owns the descriptor
  int fd_ = -1;                // for reads at an offset, which leave its position alone
  std::uint64_t size_ = 0;
};

}  // namespace tavrin::platform
