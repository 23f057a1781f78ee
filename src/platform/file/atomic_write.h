// SPDX-License-Identifier: MIT
// Replacing a whole file at once, for the writers of settings and images; and writing a
// file plainly where nobody else can read it yet.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::platform {

// Writes `bytes` to `path` atomically: a temporary file in the same folder, then rename;
// an existing file keeps its permissions. Never leaves a truncated file.
bool WriteFileAtomic(const std::u16string& path, std::string_view bytes);
// The same; on false, `*error` holds the system's reason for the step that failed.
bool WriteFileAtomic(const std::u16string& path, std::string_view bytes, std::string* error);

// Writes `bytes` to `path`, created or truncated, with neither flush nor rename: for files
// inside a folder that is staged (no reader sees it before it is moved into place whole,
// and it is removed whole when its writer fails). A failed write removes the file.
bool WriteStagedFile(const std::u16string& path, std::string_view bytes);

}  // namespace tavrin::platform
