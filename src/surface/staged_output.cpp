// SPDX-License-Identifier: MIT
#include "surface/staged_output.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/text/utf.h"

namespace tavrin {
namespace {

constexpr char kScene[] = "scene";
constexpr char kIndex[] = "index";
constexpr char kTextures[] = "Texture";
constexpr char kOldTextures[] = "old.Texture";
constexpr char kOldScene[] = "old.scene";
constexpr char kFinalTextures[] = "Texture";

std::string Stage(const char* role) { return std::string(kStagePrefix) + role; }

std::string Errno() { return std::strerror(errno); }

// Removes an entry of the folder and, for a directory, everything in it; links are
// removed themselves, never followed.
void RemoveEntry(const std::string& folder, const std::string& name) {
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(folder) / name, ignored);
}

bool Exists(int folder_fd, const char* name) {
  struct stat info {};
  return ::fstatat(folder_fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

StagedOutput::~StagedOutput() {
  if (folder_fd_ >= 0 && !committed_) RemoveStaged();
  if (lock_fd_ >= 0) ::close(lock_fd_);  // releases the lock
  if (folder_fd_ >= 0) ::close(folder_fd_);
}

bool StagedOutput::Open(const std::u16string& folder, std::string* reason) {
  folder_ = platform::PathToNative(folder);
  if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) {
    *reason = "cannot create the output folder " + folder_ + ": " + Errno();
    return false;
  }
  folder_fd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder_fd_ < 0) {
    struct stat info {};
    const bool is_link = ::lstat(folder_.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
    *reason = "the output folder " + folder_ +
              (is_link ? " is a link; only a real directory is used"
                       : " cannot be opened as a directory: " + Errno());
    return false;
  }
  // Checked on the open folder itself, so it cannot be swapped after the check.
  struct stat info {};
  if (::fstat(folder_fd_, &info) != 0) {
    *reason = "cannot examine the output folder " + folder_ + ": " + Errno();
    return false;
  }
  if (info.st_uid != ::geteuid()) {
    *reason = "the output folder " + folder_ + " belongs to another user";
    return false;
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    *reason = "the output folder " + folder_ + " is writable by other users";
    return false;
  }

  lock_fd_ = ::openat(folder_fd_, kLockFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  struct stat lock_info {};
  if (lock_fd_ < 0 || ::fstat(lock_fd_, &lock_info) != 0 || !S_ISREG(lock_info.st_mode)) {
    *reason = "cannot lock the output folder " + folder_ + ": " +
              (lock_fd_ < 0 ? Errno() : "its lock is not a regular file");
    return false;
  }
  int locked;
  do {
    locked = ::flock(lock_fd_, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    *reason = "cannot lock the output folder " + folder_ + ": " + Errno();
    return false;
  }
  // Holding the lock, any staged entry is a dead conversion's.
  RemoveStaged();
  return true;
}

std::u16string StagedOutput::StagedScene() const {
  return platform::PathFromNative(folder_ + "/" + Stage(kScene));
}
std::u16string StagedOutput::StagedIndex() const {
  return platform::PathFromNative(folder_ + "/" + Stage(kIndex));
}
std::u16string StagedOutput::StagedTextures() const {
  return platform::PathFromNative(folder_ + "/" + Stage(kTextures));
}

void StagedOutput::RemoveStaged() {
  const int fd = ::dup(folder_fd_);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  // The copy shares its position with the folder's descriptor, which an earlier walk left
  // at the end.
  ::rewinddir(dir);
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strncmp(entry->d_name, kStagePrefix, sizeof kStagePrefix - 1) == 0)
      stale.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  for (const std::string& name : stale) RemoveEntry(folder_, name);
}

bool StagedOutput::Commit(const std::u16string& scene_name, const std::u16string& index_name,
                          std::string* reason) {
  const std::string scene = platform::PathToNative(scene_name);
  const std::string index = platform::PathToNative(index_name);
  const std::string staged_scene = Stage(kScene), staged_index = Stage(kIndex);
  const std::string staged_textures = Stage(kTextures), old_textures = Stage(kOldTextures);
  // Not flushed to the disk first: the folder stays whole when a conversion is killed,
  // fails or meets another one, which is what a temporary folder needs; after a crash of
  // the system a conversion may have to run again. (Flushing took half again the time of
  // a conversion of 1.2 GB of output.)

  // The new texture folder takes the place of the earlier one in one step when the file
  // system can exchange them; otherwise the earlier one is moved aside first.
  const bool had_textures = Exists(folder_fd_, kFinalTextures);
  bool exchanged = false;
  if (had_textures) {
    if (::renameat2(folder_fd_, staged_textures.c_str(), folder_fd_, kFinalTextures,
                    RENAME_EXCHANGE) == 0) {
      exchanged = true;
    } else if (::renameat(folder_fd_, kFinalTextures, folder_fd_, old_textures.c_str()) != 0) {
      *reason = "cannot replace the texture folder of " + folder_ + ": " + Errno();
      return false;
    }
  }
  if (!exchanged &&
      ::renameat(folder_fd_, staged_textures.c_str(), folder_fd_, kFinalTextures) != 0) {
    *reason = "cannot move the new texture folder into " + folder_ + ": " + Errno();
    ::renameat(folder_fd_, old_textures.c_str(), folder_fd_, kFinalTextures);
    return false;
  }
  // Should a later step fail, the earlier texture folder and scene file go back.
  auto restore_textures = [&] {
    if (exchanged) {
      ::renameat2(folder_fd_, staged_textures.c_str(), folder_fd_, kFinalTextures, RENAME_EXCHANGE);
      return;
    }
    ::renameat(folder_fd_, kFinalTextures, folder_fd_, staged_textures.c_str());
    if (had_textures) ::renameat(folder_fd_, old_textures.c_str(), folder_fd_, kFinalTextures);
  };
  const std::string old_scene = Stage(kOldScene);
  const bool had_scene = ::linkat(folder_fd_, scene.c_str(), folder_fd_, old_scene.c_str(), 0) == 0;
  if (::renameat(folder_fd_, staged_scene.c_str(), folder_fd_, scene.c_str()) != 0) {
    *reason = "cannot move the new scene file into " + folder_ + ": " + Errno();
    restore_textures();
    return false;
  }
  if (::renameat(folder_fd_, staged_index.c_str(), folder_fd_, index.c_str()) != 0) {
    *reason = "cannot move the new index file into " + folder_ + ": " + Errno();
    if (had_scene)
      ::renameat(folder_fd_, old_scene.c_str(), folder_fd_, scene.c_str());
    else
      ::unlinkat(folder_fd_, scene.c_str(), 0);
    restore_textures();
    return false;
  }
  committed_ = true;
  // The earlier texture folder, now under a staged name, and nothing else is left.
  RemoveStaged();
  return true;
}

}  // namespace tavrin
