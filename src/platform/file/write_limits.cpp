// SPDX-License-Identifier: MIT
#include "platform/file/write_limits.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/text/utf.h"

namespace tavrin::platform {
namespace {

constexpr char kNoReason[] = "the write failed";

// The mode counts only when the flags hold O_CREAT; a file made here is then open to its owner
// alone.
int OpenRetrying(const char* path, int flags) {
  int fd;
  do {
    fd = ::open(path, flags, 0600);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

std::string WhyGrowingFails(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return kNoReason;
  // A byte in the next block makes the file system find room for it; a size limit or a
  // quota answers the same way.
  const off_t block = st.st_blksize > 0 ? st.st_blksize : 4096;
  // With 10000 bytes and 4096-byte blocks the byte goes to (2 + 1) * 4096 = 12288, just past the
  // block holding the end of the file. errno is kept at once, before a later call can change it.
  const int failed = ::pwrite(fd, "", 1, (st.st_size / block + 1) * block) == 1 ? 0 : errno;
  if (failed == 0) (void)!::ftruncate(fd, st.st_size);
  return failed == 0 ? kNoReason : std::strerror(failed);
}

std::string WhyWritesFail(const std::u16string& path) {
  const std::string native = PathToNative(path);
  // No O_TRUNC, so existing contents survive. O_NONBLOCK keeps a FIFO without a reader from
  // stalling the open.
  int fd = OpenRetrying(native.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  bool made = false;
  if (fd < 0 && errno == ENOENT) {
    // O_EXCL lets this succeed only by creating the file, so `made` never marks one that was
    // already there for removal.
    fd = OpenRetrying(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC);
    made = fd >= 0;
  }
  if (fd < 0) return std::strerror(errno);
  struct stat st {};
  std::string reason = kNoReason;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) reason = WhyGrowingFails(fd);
  ::close(fd);
  if (made) ::unlink(native.c_str());
  return reason;
}

std::optional<std::size_t> LongestNameIn(const std::u16string& folder) {
  errno = 0;
  const long longest = ::pathconf(PathToNative(folder).c_str(), _PC_NAME_MAX);
  // pathconf gives -1 both on failure and when there is no fixed limit.
  if (longest <= 0) return std::nullopt;
  return static_cast<std::size_t>(longest);
}

}  // namespace tavrin::platform
