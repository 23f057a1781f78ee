// SPDX-License-Identifier: MIT
#include "platform/file/folder_tree.h"

#include <filesystem>
#include <system_error>

#include "platform/text/utf.h"

namespace tavrin::platform {
namespace fs = std::filesystem;

// Resolves paths and walks folders with std::filesystem, converting names to native form on the
// way in and back on the way out. Errors arrive in error codes and become an empty or partial
// result. The three functions share no state; the entry budget of ListFolderTree belongs to the
// caller, who can spend one budget over several roots.
std::optional<std::u16string> ResolvedPath(const std::u16string& path) {
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(fs::absolute(PathToNative(path), ec), ec);
  if (ec) return std::nullopt;
  return PathFromNative(real.native());
}

std::vector<std::u16string> SubFolders(const std::u16string& folder) {
  std::vector<std::u16string> folders;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(PathToNative(folder), ec)) {
    std::error_code entry_ec;
    if (entry.is_directory(entry_ec)) folders.push_back(PathFromNative(entry.path().native()));
  }
  return folders;
}

bool ListFolderTree(const std::u16string& root, int max_depth, int* entries_left,
                    std::vector<std::u16string>* files) {
  std::error_code ec;
  fs::recursive_directory_iterator it(PathToNative(root),
                                      fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // With 2 left, a tree of two entries returns true, while a third entry returns false before it
    // is looked at.
    if (*entries_left <= 0) return false;
    --*entries_left;
    // Entries directly in `root` have depth 0, so a `max_depth` of 0 enters no subfolder.
    if (it.depth() >= max_depth) it.disable_recursion_pending();
    std::error_code file_ec;
    // is_regular_file follows links, so links have to be ruled out first.
    if (!it->is_symlink(file_ec) && it->is_regular_file(file_ec))
      files->push_back(PathFromNative(it->path().native()));
  }
  return true;
}

}  // namespace tavrin::platform
