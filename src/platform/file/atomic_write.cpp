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

#include "platform/file/write_limits.h"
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

bool Failed(int code, std::string* error) {
  *error = std::strerror(code);
  return false;
}

}  // namespace

FileReplacement::~FileReplacement() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

bool FileReplacement::Begin(const std::u16string& path, std::string* error) {
  if (path.empty()) return Failed(ENOENT, error);
  target_ = ResolveTarget(PathToNative(path));
  struct stat old {};
  existed_ = ::stat(target_.c_str(), &old) == 0;
  mode_ = old.st_mode & 07777;
  uid_ = old.st_uid;
  gid_ = old.st_gid;
  if (existed_ && S_ISDIR(old.st_mode)) return Failed(EISDIR, error);
  if (existed_ && !S_ISREG(old.st_mode)) {
    *error = "not a regular file";
    return false;
  }
  const std::size_t slash = target_.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
  SweepStaleTemporaries(folder);
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    // Short and hidden, beside the target, whatever the length of the target's own name;
    // the process id lets a later rewrite tell a dead process's file from a live one's.
    const std::string temp =
        folder + kTempPrefix + std::to_string(::getpid()) + "." + std::to_string(random()) + ".tmp";
    // Never writable by other users.
    fd_ = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ >= 0) {
      temp_ = temp;
      return true;
    }
    if (errno != EEXIST) return Failed(errno, error);
  }
  return Failed(EEXIST, error);
}

std::u16string FileReplacement::TempPath() const { return PathFromNative(temp_); }

bool FileReplacement::Write(std::string_view bytes, std::string* error) {
  return WriteAll(fd_, bytes) || Failed(errno, error);
}

bool FileReplacement::Commit(std::string* error) {
  int failure = 0;
  if (existed_ && ::fchmod(fd_, static_cast<mode_t>(mode_)) != 0) failure = errno;
  // Keeping the owner only works for a privileged process; others keep theirs.
  if (existed_ && failure == 0 &&
      ::fchown(fd_, static_cast<uid_t>(uid_), static_cast<gid_t>(gid_)) != 0) {
  }
  if (failure == 0 && ::fsync(fd_) != 0) failure = errno;
  if (::close(fd_) != 0 && failure == 0) failure = errno;
  fd_ = -1;
  if (failure == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) failure = errno;
  if (failure != 0) return Failed(failure, error);
  temp_.clear();
  return true;
}

std::string FileReplacement::WhyWritesFail() const { return WhyGrowingFails(fd_); }

bool WriteFileAtomic(const std::u16string& path, std::string_view bytes) {
  std::string ignored;
  return WriteFileAtomic(path, bytes, &ignored);
}

bool WriteFileAtomic(const std::u16string& path, std::string_view bytes, std::string* error) {
  FileReplacement replacement;
  return replacement.Begin(path, error) && replacement.Write(bytes, error) &&
         replacement.Commit(error);
}

bool WriteStagedFile(const std::u16string& path, std::string_view bytes) {
  std::string ignored;
  return WriteStagedFile(path, bytes, &ignored);
}

bool WriteStagedFile(const std::u16string& path, std::string_view bytes, std::string* error) {
  if (path.empty()) return Failed(ENOENT, error);
  const std::string target = PathToNative(path);
  const int fd =
      ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return Failed(errno, error);
  int failure = WriteAll(fd, bytes) ? 0 : errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0) return true;
  ::unlink(target.c_str());
  return Failed(failure, error);
}

}  // namespace tavrin::platform
