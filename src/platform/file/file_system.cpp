// SPDX-License-Identifier: MIT
#include "platform/file/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/file/atomic_write.h"
#include "platform/file/stat_info.h"
#include "platform/text/utf.h"

namespace tavrin::platform {
namespace {

// Carries out folder and file operations through POSIX calls and std::filesystem. SystemFileSystem
// and SystemFolder both open folders through OpenDirectory, which hands a new descriptor to the
// SystemFolder that will close it. Locking, renaming, exchanging, linking and making folders name
// their entries relative to that descriptor, so they keep acting on the opened folder after its
// path has changed. Errors of the system calls are put into words from errno, which has to be read
// before another call can change it.
std::string Errno() { return std::strerror(errno); }

// False with the system's reason in `*error` when `result` is not 0.
bool Done(int result, std::string* error) {
  // Success leaves `*error` as it was. A caller passing -1 does so right after the failing call,
  // while errno still holds its reason.
  if (result == 0) return true;
  *error = Errno();
  return false;
}

std::unique_ptr<Folder> OpenDirectory(int at, std::string path, const std::string& native,
                                      std::string* error);

class SystemFolder final : public Folder {
 public:
  SystemFolder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~SystemFolder() override {
    if (lock_fd_ >= 0) ::close(lock_fd_);  // releases the lock
    ::close(fd_);
  }
  // A copy would close the same descriptors a second time, when the numbers may already belong to
  // other files.
  SystemFolder(const SystemFolder&) = delete;
  SystemFolder& operator=(const SystemFolder&) = delete;

  bool Examine(EntryInfo* info, std::string* error) override {
    struct stat st {};
    if (!Done(::fstat(fd_, &st), error)) return false;
    *info = InfoOf(st);
    return true;
  }

  bool Lock(const std::u16string& name, std::string* error) override {
    return TakeLock(name, LOCK_EX, error);
  }

  bool TryLock(const std::u16string& name, std::string* error) override {
    return TakeLock(name, LOCK_EX | LOCK_NB, error);
  }

  bool NamedBy(const std::u16string& path) override {
    struct stat here {};
    struct stat there {};
    // Device and inode together identify a folder. lstat reports a link's own inode, so a link at
    // `path` leading to this folder does not match, and a failure of either call counts as no
    // match.
    return ::fstat(fd_, &here) == 0 && ::lstat(PathToNative(path).c_str(), &there) == 0 &&
           here.st_dev == there.st_dev && here.st_ino == there.st_ino;
  }

  EntryInfo Entry(const std::u16string& name) override {
    struct stat st {};
    if (::fstatat(fd_, PathToNative(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      return FailedInfo();
    return InfoOf(st);
  }

  bool List(std::vector<std::u16string>* names, std::string* error) override;

  bool Rename(const std::u16string& from, const std::u16string& to, std::string* error) override {
    // The converted names live until the whole expression ends, so their pointers stay valid
    // during the call and errno is read before they are freed.
    return Done(::renameat(fd_, PathToNative(from).c_str(), fd_, PathToNative(to).c_str()), error);
  }

  bool Exchange(const std::u16string& a, const std::u16string& b, std::string* error) override {
    // With RENAME_EXCHANGE both entries must exist already, and neither name is missing at any
    // moment of the swap.
    return Done(
        ::renameat2(fd_, PathToNative(a).c_str(), fd_, PathToNative(b).c_str(), RENAME_EXCHANGE),
        error);
  }

  bool Link(const std::u16string& from, const std::u16string& to, std::string* error) override {
    // Flags of 0 leave out AT_SYMLINK_FOLLOW, which is why a symbolic link gets the second name
    // itself.
    return Done(::linkat(fd_, PathToNative(from).c_str(), fd_, PathToNative(to).c_str(), 0), error);
  }

  bool Remove(const std::u16string& name, std::string* error) override {
    std::error_code failed;
    // remove_all does not treat a missing entry as an error, so removing a name that is already
    // gone returns true.
    std::filesystem::remove_all(std::filesystem::path(path_) / PathToNative(name), failed);
    if (failed) *error = failed.message();
    return !failed;
  }

  bool MakeFreshFolder(const std::u16string& prefix, std::u16string* name,
                       std::string* error) override;

  std::unique_ptr<Folder> OpenFolder(const std::u16string& name, std::string* error) override {
    // The child is opened relative to fd_ and gets a descriptor of its own, so it may outlive this
    // object. Its path is extended alongside for the calls that need a whole one.
    return OpenDirectory(fd_, path_ + "/" + PathToNative(name), PathToNative(name), error);
  }

 private:
  bool TakeLock(const std::u16string& name, int operation, std::string* error);

  int fd_;
  int lock_fd_ = -1;
  std::string path_;  // native, for what only a path can do
};

// The directory `native` names relative to `at` (AT_FDCWD: the working directory), `path`
// the same from the working directory; null with the system's reason on failure.
std::unique_ptr<Folder> OpenDirectory(int at, std::string path, const std::string& native,
                                      std::string* error) {
  // O_NOFOLLOW refuses a link only as the last part of the name; links in earlier parts are still
  // followed. O_CLOEXEC keeps the descriptor out of programs started by exec.
  const int fd = ::openat(at, native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *error = Errno();
    return nullptr;
  }
  return std::make_unique<SystemFolder>(fd, std::move(path));
}

// One lock per folder object: a second one would lose the first's descriptor.
bool SystemFolder::TakeLock(const std::u16string& name, int operation, std::string* error) {
  if (lock_fd_ >= 0) {
    *error = "the folder holds a lock already";
    return false;
  }
  lock_fd_ =
      ::openat(fd_, PathToNative(name).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock_fd_ < 0) return Done(-1, error);
  // The check looks at the descriptor just opened, not at the name again, so it describes the very
  // file that will be locked.
  struct stat st {};
  // Stays -1 when the file is refused before flock, so that case takes the same cleanup as a
  // failed lock.
  int locked = -1;
  if (::fstat(lock_fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = "its lock is not a regular file";
  } else {
    do {
      // A signal may interrupt the wait, which is then begun again. With LOCK_NB a lock held
      // elsewhere fails with EWOULDBLOCK, which ends the loop and becomes the error.
      locked = ::flock(lock_fd_, operation);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) *error = Errno();
  }
  if (locked == 0) return true;
  ::close(lock_fd_);
  // Back to no lock, so that a later attempt is allowed and the destructor does not close this
  // descriptor again.
  lock_fd_ = -1;
  return false;
}

bool SystemFolder::MakeFreshFolder(const std::u16string& prefix, std::u16string* name,
                                   std::string* error) {
  // The process id keeps processes apart, the counter a process's own folders; a number
  // left by a process that died under the same id is skipped.
  static std::atomic<unsigned> counter{0};
  // For the prefix "out-" in process 4321 with the counter at 7, the first name tried is
  // "out-4321.7" and the next "out-4321.8", unless another thread takes 8 first.
  const std::string stem = PathToNative(prefix) + std::to_string(::getpid()) + ".";
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string native = stem + std::to_string(counter++);
    // mkdirat tests for the name and creates it in one step, so no one can take the name between a
    // check and the creation.
    if (::mkdirat(fd_, native.c_str(), 0700) == 0) {
      *name = PathFromNative(native);
      return true;
    }
    // Only a taken name is worth another number; a failure such as a missing permission would
    // repeat for each one.
    if (errno != EEXIST) return Done(-1, error);
  }
  *error = "every name tried exists";
  return false;
}

bool SystemFolder::List(std::vector<std::u16string>* names, std::string* error) {
  // closedir closes the descriptor its stream was made from, so the walk gets a copy and fd_ stays
  // open.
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
  // Cleared only once the directory is open: a failed call leaves the caller's list untouched.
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
    return OpenDirectory(AT_FDCWD, native, native, error);
  }

  // Calls the free function Examine; false makes it report a link as a link instead of what it
  // leads to.
  EntryInfo Entry(const std::u16string& path) override { return Examine(path, false); }

  bool WriteFile(const std::u16string& path, std::string_view bytes, std::string* error) override {
    return WriteStagedFile(path, bytes, error);
  }
};

}  // namespace

FileSystem& SystemFiles() {
  // Built on the first call, which the language makes safe between threads, and shared by all
  // callers, who must not delete it.
  static SystemFileSystem files;
  return files;
}

}  // namespace tavrin::platform
