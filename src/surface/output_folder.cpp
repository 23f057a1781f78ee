// SPDX-License-Identifier: MIT
#include "surface/output_folder.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/text/utf.h"
#include "skpimport/converter.h"

namespace tavrin {

namespace {

// Rounds up to whole units of 2^20 bytes: 1 byte reads as 1 MB, 1048577 bytes as 2 MB.
std::string Megabytes(std::uint64_t bytes) {
  return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB";
}

}  // namespace

// Fills the directory before checking it, because RunConversion hands the output path back even
// when this returns false.
bool UserTempDirectory(std::u16string* directory, std::string* reason) {
  // An unset, empty or relative TMPDIR falls through to the per-user directory under /tmp.
  if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir && tmpdir[0] == '/') {
    std::string path = tmpdir;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    *directory = platform::PathFromNative(path);
    // The sticky bit keeps other users from renaming or deleting entries they do not own: mode
    // 1777 passes, 0777 is refused.
    struct stat info {};
    // A missing directory shows up when the output folder cannot be made in it.
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0) {
      *reason = "the temporary directory " + path +
                " is writable by other users and not sticky: anyone could replace the output "
                "folder in it";
      return false;
    }
    return true;
  }
  const std::string path = "/tmp/tavrin3d-" + std::to_string(::geteuid());
  *directory = platform::PathFromNative(path);
  return CheckPrivateDirectory(path, reason);
}

bool CheckPrivateDirectory(const std::string& path, std::string* reason) {
  const uid_t uid = ::geteuid();
  // EEXIST is the normal case after a first conversion; the checks below decide whether what is
  // there may be used.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    *reason = "cannot create the temporary directory " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  // lstat does not follow a link, so a link planted under this name fails the directory test
  // instead of passing as its target.
  if (::lstat(path.c_str(), &info) != 0) {
    *reason = "cannot examine the temporary directory " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    *reason = "the temporary directory " + path + " is not a directory (or is a link)";
    return false;
  }
  // Mode bits alone would not do, since the owner can change them at any time.
  if (info.st_uid != uid) {
    *reason = "the temporary directory " + path + " belongs to another user";
    return false;
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    *reason = "the temporary directory " + path + " is writable by other users";
    return false;
  }
  return true;
}

bool CheckRoomForOutput(const std::u16string& folder, std::uint64_t bytes, std::string* reason) {
  // An override of 0 means none is set, so kMaxOutputBytes applies.
  const std::uint64_t override_limit = OutputLimitOverride().load();
  const std::uint64_t limit = override_limit ? override_limit : kMaxOutputBytes;
  if (bytes > limit) {
    *reason = "the model expands to about " + Megabytes(bytes) +
              " of output, more than the limit of " + Megabytes(limit) + "; nothing was written";
    return false;
  }
  struct statvfs fs {};
  const std::string native = platform::PathToNative(folder);
  // If statvfs fails, the free space is unknown and the conversion goes ahead. f_bavail counts the
  // blocks open to unprivileged users, in units of f_frsize.
  if (::statvfs(native.c_str(), &fs) == 0) {
    const std::uint64_t free_bytes =
        static_cast<std::uint64_t>(fs.f_bavail) * static_cast<std::uint64_t>(fs.f_frsize);
    if (bytes > free_bytes) {
      *reason = "the model expands to about " + Megabytes(bytes) + " of output, but only " +
                Megabytes(free_bytes) + " are free where " + native + " lives; nothing was written";
      return false;
    }
  }
  return true;
}

// "/a/b.skp" gives "b.skp"; a path ending in a slash gives an empty name, which RunConversion
// refuses.
std::u16string ModelFileName(std::u16string_view model_path) {
  const std::size_t slash = model_path.rfind(u'/');
  return std::u16string(slash == std::u16string_view::npos ? model_path
                                                           : model_path.substr(slash + 1));
}

// An empty folder also gets the slash, so "" and "x" give "/x".
std::u16string JoinPath(std::u16string_view folder, std::u16string_view name) {
  std::u16string path(folder);
  if (path.empty() || path.back() != u'/') path += u'/';
  path += name;
  return path;
}

}  // namespace tavrin
