// SPDX-License-Identifier: MIT
#include "platform/file/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavrin::platform {

// Opens the path first and judges the open descriptor with fstat afterwards, so the file checked
// is the one returned even if the path is replaced in between. The kind names word the refusal.
const char* FileKindName(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a link";
  return "not a regular file";
}

int OpenRegularFile(const std::string& native_path, std::string* reason) {
  int fd;
  do {
    fd = ::open(native_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    *reason = std::strerror(errno);
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    *reason = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  // The open follows links, so a link to a regular file passes and a link to a directory is
  // refused as a directory.
  if (!S_ISREG(info.st_mode)) {
    *reason = std::string("it is ") + FileKindName(info.st_mode) + ", not a regular file";
    ::close(fd);
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  // Clears O_NONBLOCK alone and keeps the other status flags.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace tavrin::platform
