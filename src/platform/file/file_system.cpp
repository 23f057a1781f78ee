// SPDX-License-Identifier: MIT
#include "platform/file/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/file/atomic_write.h"
#include "platform/file/stat_info.h"
#include "platform/text/utf.h"

namespace tavrin::platform {
namespace {

std::string Errno() { return std::strerror(errno); }

// False with the system's reason in `*error` when `result` is not 0.
bool Done(int result, std::string* error) {
  if (result == 0) return true;
  *error = Errno();
  return false;
}

class SystemFolder final : public Folder {
 public:
  SystemFolder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~SystemFolder() override {
    if (lock_fd_ >= 0) ::close(lock_fd_);  // releases the lock
    ::close(fd_);
  }
  SystemFolder(const SystemFolder&) = delete;
  SystemFolder& operator=(const SystemFolder&) = delete;

  bool Examine(EntryInfo* info, std::string* error) override {
    struct stat st {};
    if (!Done(::fstat(fd_, &st), error)) return false;
    *info = InfoOf(st);
    return true;
  }

  bool Lock(const std::u16string& name, std::string* error) override {
    lock_fd_ =
        ::openat(fd_, PathToNative(name).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock_fd_ < 0) return Done(-1, error);
    struct stat st {};
    if (::fstat(lock_fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      *error = "its lock is not a regular file";
      return false;
    }
    int locked;
    do {
      locked = ::flock(lock_fd_, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    return Done(locked, error);
  }

  EntryInfo Entry(const std::u16string& name) override {
    struct stat st {};
    if (::fstatat(fd_, PathToNative(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      return FailedInfo();
    return InfoOf(st);
  }

  bool List(std::vector<std::u16string>* names, std::string* error) override;

  bool Rename(const std::u16string& from, const std::u16string& to, std::string* error) override {
    return Done(::renameat(fd_, PathToNative(from).c_str(), fd_, PathToNative(to).c_str()), error);
  }

  bool Exchange(const std::u16string& a, const std::u16string& b, std::string* error) override {
    return Done(
        ::renameat2(fd_, PathToNative(a).c_str(), fd_, PathToNative(b).c_str(), RENAME_EXCHANGE),
        error);
  }

  bool Link(const std::u16string& from, const std::u16string& to, std::string* error) override {
    return Done(::linkat(fd_, PathToNative(from).c_str(), fd_, PathToNative(to).c_str(), 0), error);
  }

  bool Remove(const std::u16string& name, std::string* error) override {
    std::error_code failed;
    std::filesystem::remove_all(std::filesystem::path(path_) / PathToNative(name), failed);
    if (failed) *error = failed.message();
    return !failed;
  }

 private:
  int fd_;
  int lock_fd_ = -1;
  std::string path_;  // native, for what only a path can do
};

bool SystemFolder::List(std::vector<std::u16string>* names, std::string* error) {
  const int fd = ::dup(fd_);
  if (fd < 0) return Done(-1, error);
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    *error = Errno();
    ::close(fd);
    return false;
  }
  // The copy shares its position with the folder's descriptor, which an earlier walk left
  // at the end.
  ::rewinddir(dir);
  names->clear();
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names->push_back(PathFromNative(name));
  }
  ::closedir(dir);
  return true;
}

class SystemFileSystem final : public FileSystem {
 public:
  bool MakeFolder(const std::u16string& path, std::string* error) override {
    if (::mkdir(PathToNative(path).c_str(), 0700) == 0 || errno == EEXIST) return true;
    return Done(-1, error);
  }

  std::unique_ptr<Folder> OpenFolder(const std::u16string& path, std::string* error) override {
    std::string native = PathToNative(path);
    const int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      *error = Errno();
      return nullptr;
    }
    return std::make_unique<SystemFolder>(fd, std::move(native));
  }

  EntryInfo Entry(const std::u16string& path) override { return Examine(path, false); }

  bool WriteFile(const std::u16string& path, std::string_view bytes, std::string* error) override {
    return WriteStagedFile(path, bytes, error);
  }
};

}  // namespace

FileSystem& SystemFiles() {
  static SystemFileSystem files;
  return files;
}

}  // namespace tavrin::platform
