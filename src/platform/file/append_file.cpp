// SPDX-License-Identifier: MIT
#include "platform/file/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file/regular_file.h"
#include "platform/text/utf.h"

namespace tavrin::platform {

AppendFile::~AppendFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool AppendFile::Open(const std::u16string& path, std::string* error) {
  error->clear();
  const std::string native = PathToNative(path);
  // Without blocking: a FIFO named as the file would hang the open until a reader came.
  int fd;
  do {
    fd = ::open(native.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    *error = std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    *error = std::string("it is ") + FileKindName(info.st_mode) + ", not a regular file";
  }
  if (!error->empty()) {
    ::close(fd);
    return false;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return true;
}

bool AppendFile::Append(std::string_view record, std::string* error) {
  if (fd_ < 0) {
    *error = std::strerror(EBADF);
    return false;
  }
  ssize_t written;
  do {
    written = ::write(fd_, record.data(), record.size());
  } while (written < 0 && errno == EINTR);
  if (written < 0) {
    *error = std::strerror(errno);
    return false;
  }
  if (static_cast<std::size_t>(written) != record.size()) {
    // Only a full file system takes part of a write to a regular file.
    *error = "only part of the record was written (" + std::string(std::strerror(ENOSPC)) + ")";
    return false;
  }
  return true;
}

}  // namespace tavrin::platform
