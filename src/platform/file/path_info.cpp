// SPDX-License-Identifier: MIT
#include "platform/file/path_info.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file/stat_info.h"
#include "platform/text/utf.h"

namespace tavrin::platform {

// Turns what the system reports about a path into plain values. Examine picks stat or lstat and
// passes a success to InfoOf and a failure to FailedInfo, which reads errno and so has to run
// right after the failing call. The write check and the free space query each ask the system on
// their own.
EntryInfo InfoOf(const struct stat& st) {
  EntryInfo info;
  using Kind = EntryInfo::Kind;
  info.kind = S_ISREG(st.st_mode)   ? Kind::kFile
              : S_ISDIR(st.st_mode) ? Kind::kDirectory
              : S_ISLNK(st.st_mode) ? Kind::kLink
                                    : Kind::kOther;
  info.mine = st.st_uid == ::geteuid();
  info.any_write = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  info.others_write = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  info.sticky = (st.st_mode & S_ISVTX) != 0;
  info.size = static_cast<std::uint64_t>(st.st_size);
  return info;
}

EntryInfo FailedInfo() {
  EntryInfo info;
  // Only ENOENT counts as missing; after another error, such as a denied search of a parent
  // folder, the entry may well exist.
  info.kind = errno == ENOENT ? EntryInfo::Kind::kMissing : EntryInfo::Kind::kUnknown;
  info.error = std::strerror(errno);
  return info;
}

EntryInfo Examine(const std::u16string& path, bool follow_links) {
  const std::string native = PathToNative(path);
  struct stat st {};
  const int result = follow_links ? ::stat(native.c_str(), &st) : ::lstat(native.c_str(), &st);
  return result == 0 ? InfoOf(st) : FailedInfo();
}

bool SystemAllowsWriting(const std::u16string& path) {
  // This also answers no on a read-only file system, which the mode bits do not show.
  return ::access(PathToNative(path).c_str(), W_OK) == 0;
}

std::optional<std::uint64_t> FreeBytes(const std::u16string& path) {
  struct statvfs fs {};
  if (::statvfs(PathToNative(path).c_str(), &fs) != 0) return std::nullopt;
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
  // 4096 bytes give 4096000. Both are widened first so the product is computed in 64 bits.
  return static_cast<std::uint64_t>(fs.f_bavail) * static_cast<std::uint64_t>(fs.f_frsize);
}

}  // namespace tavrin::platform
