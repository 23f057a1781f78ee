// SPDX-License-Identifier: MIT
// Making a folder and the folders above it, as a directory given on the command line needs.
#pragma once

#include <string>

namespace tavrin::tool {

// Makes `path` and each missing folder above it (mode 0777 less the umask). On false,
// `*reason` holds the system's reason of the mkdir that failed, or says what is in the way.
bool MakeFolders(const std::string& path, std::string* reason);
// The same for the folder that a file given with -o goes into (none for a bare name).
bool MakeFolderOf(const std::string& file, std::string* reason);

}  // namespace tavrin::tool
