// SPDX-License-Identifier: MIT
#include "platform/file/path_names.h"

#include <filesystem>

#include "platform/text/utf.h"

namespace tavrin::platform {
namespace fs = std::filesystem;
namespace {

fs::path Native(const std::u16string& path) { return fs::path(PathToNative(path)); }
std::u16string FromNative(const fs::path& path) { return PathFromNative(path.native()); }

}  // namespace

// Judged from the spelling alone: a path is absolute here whether or not anything exists there.
bool IsAbsolutePath(const std::u16string& path) { return Native(path).is_absolute(); }

std::u16string JoinPath(const std::u16string& folder, const std::u16string& name) {
  return FromNative(Native(folder) / Native(name));
}

std::u16string ParentPath(const std::u16string& path) {
  return FromNative(Native(path).parent_path());
}

std::u16string FileNameOf(const std::u16string& path) {
  return FromNative(Native(path).filename());
}

std::u16string RelativePath(const std::u16string& path, const std::u16string& base) {
  // Purely lexical: "/a/b" against "/a/c" gives "../b", and equal paths give ".". An absolute path
  // against a relative base gives an empty result.
  return PathFromNative(Native(path).lexically_relative(Native(base)).generic_string());
}

// Compares whole names, not characters, so "/data/ab" is not under "/data/a".
bool IsPathUnder(const std::u16string& path, const std::u16string& root) {
  const fs::path real = Native(path), top = Native(root);
  auto r = top.begin();
  auto p = real.begin();
  while (r != top.end() && p != real.end() && *r == *p) ++r, ++p;
  // Running out of root names means each one matched; an empty root therefore holds every path.
  return r == top.end();
}

}  // namespace tavrin::platform
