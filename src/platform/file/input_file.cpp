// SPDX-License-Identifier: MIT
#include "platform/file/input_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file/regular_file.h"
#include "platform/text/utf.h"

namespace tavrin::platform {

// Reads one regular file in two ways over a single descriptor: ReadAt passes its own offset to
// pread, while Read, ReadFailed and Rewind use the buffered stream and its position. Open must
// succeed before either is used. From then on the stream owns the descriptor, so closing the
// stream is all the cleanup needed.
InputFile::~InputFile() {
  if (file_) std::fclose(file_);
}

bool InputFile::Open(const std::u16string& path, std::string* reason) {
  const int fd = OpenRegularFile(PathToNative(path), reason);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    *reason = std::strerror(errno);
    ::close(fd);
    return false;
  }
  // Until this succeeds the descriptor is still Open's own, so the failure paths close it
  // themselves.
  file_ = ::fdopen(fd, "rb");
  if (!file_) {
    *reason = std::strerror(errno);
    ::close(fd);
    return false;
  }
  fd_ = fd;
  size_ = static_cast<std::uint64_t>(info.st_size);
  return true;
}

std::size_t InputFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t n) const {
  auto* out = static_cast<char*>(buffer);
  std::size_t got = 0;
  while (got < n) {
    // pread may deliver less than asked: if 6 of 10 bytes arrive, the next turn asks for 4 at
    // `offset` + 6.
    const ssize_t r = ::pread(fd_, out + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

std::size_t InputFile::Read(void* buffer, std::size_t n) { return std::fread(buffer, 1, n, file_); }

bool InputFile::ReadFailed() const { return std::ferror(file_) != 0; }

void InputFile::Rewind() { std::rewind(file_); }

}  // namespace tavrin::platform
