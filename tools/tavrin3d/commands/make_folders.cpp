// SPDX-License-Identifier: MIT
#include "tools/tavrin3d/commands/make_folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace tavrin::tool {

bool MakeFolders(const std::string& path, std::string* reason) {
  // Each mkdir's own answer: a read-only file system or a folder without write permission
  // is named as such, not as the missing folder below it.
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string folder = path.substr(0, end);
    if (!folder.empty() && folder.back() != '/' && ::mkdir(folder.c_str(), 0777) != 0 &&
        errno != EEXIST) {
      *reason = std::strerror(errno);
      return false;
    }
    if (end == std::string::npos) break;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    *reason = std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *reason = std::strerror(ENOTDIR);
    return false;
  }
  return true;
}

bool MakeFolderOf(const std::string& file, std::string* reason) {
  const std::size_t slash = file.rfind('/');
  if (slash == std::string::npos || slash == 0) return true;
  return MakeFolders(file.substr(0, slash), reason);
}

}  // namespace tavrin::tool
