// SPDX-License-Identifier: MIT
// Replacing a file so that readers see the old content or the new one, never a mix: the
// bytes go to a fresh file beside it, which is flushed to disk and then renamed over it.
#include "platform/file/atomic_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string_view>
#include <vector>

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

constexpr char kTempPrefix[] = ".~tavrin3d.";

// A temporary file of an earlier rewrite in `folder` ("" is the current one) that was cut
// short: ".~tavrin3d.<pid>.<n>.tmp" of a process that no longer runs, or any such name
// (also the older ".~tavrin3d.<n>.tmp") not touched for a day. Only regular files of the
// calling user go.
void SweepStaleTemporaries(const std::string& folder) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return;
  const time_t now = ::time(nullptr);
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(kTempPrefix) || !name.ends_with(".tmp")) continue;
    std::string_view middle = name.substr(sizeof kTempPrefix - 1);
    middle.remove_suffix(4);
    const std::size_t dot = middle.find('.');
    const std::string_view pid_text = dot == std::string_view::npos ? "" : middle.substr(0, dot);
    struct stat st {};
    const std::string path = folder + std::string(name);
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    bool dead = false;
    if (!pid_text.empty() && pid_text.size() <= 10 &&
        pid_text.find_first_not_of("0123456789") == std::string_view::npos) {
      const long long pid = std::stoll(std::string(pid_text));
      dead = pid > 0 && pid <= INT_MAX && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
    }
    if (dead || now - st.st_mtime > 24 * 60 * 60) stale.push_back(path);
  }
  ::closedir(dir);
  for (const std::string& path : stale) ::unlink(path.c_str());
}

}  // namespace

bool WriteFileAtomic(const std::u16string& path, std::string_view bytes) {
  std::string ignored;
  return WriteFileAtomic(path, bytes, &ignored);
}

bool WriteFileAtomic(const std::u16string& path, std::string_view bytes, std::string* error) {
  const auto fail = [error](int code) {
    *error = std::strerror(code);
    return false;
  };
  if (path.empty()) return fail(ENOENT);
  const std::string target = ResolveTarget(PathToNative(path));
  struct stat old_stat;
  const bool existed = ::stat(target.c_str(), &old_stat) == 0;
  if (existed && S_ISDIR(old_stat.st_mode)) return fail(EISDIR);
  if (existed && !S_ISREG(old_stat.st_mode)) {
    *error = "not a regular file";
    return false;
  }

  const std::size_t slash = target.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  SweepStaleTemporaries(folder);
  std::random_device random;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    // Short and hidden, beside the target, whatever the length of the target's own name;
    // the process id lets a later rewrite tell a dead process's file from a live one's.
    temp =
        folder + kTempPrefix + std::to_string(::getpid()) + "." + std::to_string(random()) + ".tmp";
    // Never writable by other users.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) return fail(errno);
  }
  if (fd < 0) return fail(EEXIST);
  int failure = 0;
  if (existed && ::fchmod(fd, old_stat.st_mode & 07777) != 0) failure = errno;
  // Keeping the owner only works for a privileged process; others keep theirs.
  if (existed && failure == 0 && ::fchown(fd, old_stat.st_uid, old_stat.st_gid) != 0) {
  }
  if (failure == 0 && (!WriteAll(fd, bytes) || ::fsync(fd) != 0)) failure = errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::rename(temp.c_str(), target.c_str()) != 0) failure = errno;
  if (failure == 0) return true;
  ::unlink(temp.c_str());
  return fail(failure);
}

bool WriteStagedFile(const std::u16string& path, std::string_view bytes) {
  if (path.empty()) return false;
  const std::string target = PathToNative(path);
  const int fd =
      ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes);
  ok = ::close(fd) == 0 && ok;
  if (!ok) ::unlink(target.c_str());
  return ok;
}

}  // namespace tavrin::platform
