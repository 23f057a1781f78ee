// SPDX-License-Identifier: MIT
// Paths taken apart and put together by their names alone, as the operating system reads
// them; nothing here asks the file system.
#pragma once

#include <string>

namespace tavrin::platform {

bool IsAbsolutePath(const std::u16string& path);
// `name` below `folder`; `name` itself when it is absolute.
std::u16string JoinPath(const std::u16string& folder, const std::u16string& name);
// The folder that holds `path` (empty for a bare name).
std::u16string ParentPath(const std::u16string& path);
// The last name of `path` (empty when it ends in a separator).
std::u16string FileNameOf(const std::u16string& path);
// `path` relative to `base`, with forward slashes; empty when it cannot be written so.
std::u16string RelativePath(const std::u16string& path, const std::u16string& base);
// Whether `path` is `root` or lies below it, name by name (both resolved, without "..").
bool IsPathUnder(const std::u16string& path, const std::u16string& root);

}  // namespace tavrin::platform
