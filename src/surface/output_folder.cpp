// SPDX-License-Identifier: MIT
#include "surface/output_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/text/utf.h"

namespace tavrin {

bool UserTempDirectory(std::u16string* directory, std::string* reason) {
  if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir && tmpdir[0] == '/') {
    std::string path = tmpdir;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    *directory = platform::PathFromNative(path);
    return true;
  }
  const std::string path = "/tmp/tavrin3d-" + std::to_string(::geteuid());
  *directory = platform::PathFromNative(path);
  return CheckPrivateDirectory(path, reason);
}

bool CheckPrivateDirectory(const std::string& path, std::string* reason) {
  const uid_t uid = ::geteuid();
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    *reason = "cannot create the temporary directory " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    *reason = "cannot examine the temporary directory " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    *reason = "the temporary directory " + path + " is not a directory (or is a link)";
    return false;
  }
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

std::u16string ModelFileName(std::u16string_view model_path) {
  const std::size_t slash = model_path.rfind(u'/');
  return std::u16string(slash == std::u16string_view::npos ? model_path
                                                           : model_path.substr(slash + 1));
}

std::u16string JoinPath(std::u16string_view folder, std::u16string_view name) {
  std::u16string path(folder);
  if (path.empty() || path.back() != u'/') path += u'/';
  path += name;
  return path;
}

}  // namespace tavrin
