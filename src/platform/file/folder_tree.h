// SPDX-License-Identifier: MIT
// A folder and what lies below it, as the search for a model's images walks them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavrin::platform {

// `path` made absolute, with every link and "." or ".." resolved as far as it exists;
// nullopt when the file system cannot tell.
std::optional<std::u16string> ResolvedPath(const std::u16string& path);

// The entries of `folder` that are folders, or lead to one through a link, in the order
// the file system lists them (none when it cannot be read).
std::vector<std::u16string> SubFolders(const std::u16string& folder);

// Appends the regular files below `root` to `files`, walking no link (neither to a folder
// nor to a file) and into no folder more than `max_depth` levels below `root`; folders it
// may not read are passed over, and an error ends the walk of this root. Each entry met
// takes one of `*entries_left`: false, with the walk stopped, when another is met after
// they are used up.
bool ListFolderTree(const std::u16string& root, int max_depth, int* entries_left,
                    std::vector<std::u16string>* files);

}  // namespace tavrin::platform
