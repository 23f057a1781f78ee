// SPDX-License-Identifier: MIT
// Replacing a whole file at once, for the writers of settings and images.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::platform {

// Writes `bytes` to `path` atomically: a temporary file in the same folder, then rename;
// an existing file keeps its permissions. Never leaves a truncated file.
bool WriteFileAtomic(const std::u16string& path, std::string_view bytes);

}  // namespace tavrin::platform
