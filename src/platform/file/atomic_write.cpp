// SPDX-License-Identifier: MIT
// Replacing a file so that readers see the old content or the new one, never a mix: the
// bytes go to a fresh file beside it, which is flushed to disk and then renamed over it.
#include "platform/file/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>

#include "platform/text/utf.h"

namespace tavrin::platform {
namespace {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A link is kept: its target is what gets replaced.
std::string ResolveTarget(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
  }
  return path;
}

}  // namespace

bool WriteFileAtomic(const std::u16string& path, std::string_view bytes) {
  if (path.empty()) return false;
  const std::string target = ResolveTarget(PathToNative(path));
  struct stat old_stat;
  const bool existed = ::stat(target.c_str(), &old_stat) == 0;
  if (existed && !S_ISREG(old_stat.st_mode)) return false;

  const std::size_t slash = target.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  std::random_device random;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    // Short and hidden, beside the target, whatever the length of the target's own name.
    temp = folder + ".~tavrin3d." + std::to_string(random()) + ".tmp";
    // 0666 under the process umask, as a newly created file would get.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = true;
  if (existed) {
    ok = ::fchmod(fd, old_stat.st_mode & 07777) == 0;
    // Keeping the owner only works for a privileged process; others keep theirs.
    if (ok && ::fchown(fd, old_stat.st_uid, old_stat.st_gid) != 0) {
    }
  }
  ok = ok && WriteAll(fd, bytes) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace tavrin::platform
