// SPDX-License-Identifier: MIT
// What the file system tells of a path: its kind, owner, write bits and size, and the free
// space where it lives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavrin::platform {

struct EntryInfo {
  // kMissing: nothing there; kUnknown: it cannot be examined (`error` says why).
  enum class Kind { kMissing, kUnknown, kFile, kDirectory, kLink, kOther };
  Kind kind = Kind::kMissing;
  bool mine = false;          // owned by the effective user
  bool any_write = false;     // some write bit is set
  bool others_write = false;  // its group or anyone else may write it
  bool sticky = false;
  std::uint64_t size = 0;
  std::string error;  // the system's reason when it is missing or cannot be examined

  bool Exists() const { return kind != Kind::kMissing && kind != Kind::kUnknown; }
};

// `path` as the file system finds it; through a link when `follow_links`, else the link.
EntryInfo Examine(const std::u16string& path, bool follow_links);

// Whether the system lets the calling process write the existing `path` (root always may).
bool SystemAllowsWriting(const std::u16string& path);

// The bytes free to an unprivileged writer on the file system of `path`, when it tells.
std::optional<std::uint64_t> FreeBytes(const std::u16string& path);

}  // namespace tavrin::platform
