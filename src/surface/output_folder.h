// SPDX-License-Identifier: MIT
// Where a conversion puts its files: the output folder inside the user's temporary
// directory, named after the model's file name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin::surface {

// The user's temporary directory, without a trailing "/": $TMPDIR when it is an absolute
// path, otherwise /tmp/tavrin3d-<uid>, made with mode 0700 when missing. A shared /tmp lets
// anyone plant a folder or a link there, so that directory is used only when it is a real
// directory (not a link) owned by the user and writable by nobody else. $TMPDIR may be
// shared (like /tmp) only when it has the sticky bit, so that nobody else can move the
// output folder made in it. On false, `*directory` still holds the path and `*reason`
// says why it was refused.
bool UserTempDirectory(std::u16string* directory, std::string* reason);

// The check UserTempDirectory makes of $TMPDIR, for any directory output folders are made
// in: refused when other users may write it and it lacks the sticky bit.
bool CheckSharedDirectory(const std::u16string& directory, std::string* reason);

// Makes `path` with mode 0700 when missing, then accepts it only when it is a real
// directory (not a link) owned by the effective user and writable by nobody else.
bool CheckPrivateDirectory(const std::string& path, std::string* reason);

// True when `bytes` fit under kMaxOutputBytes (skpimport/converter.h) and into the free
// space of the file system where `folder` lives.
bool CheckRoomForOutput(const std::u16string& folder, std::uint64_t bytes, std::string* reason);

// F: the text after the last "/" of the model path, the whole path when it has none.
std::u16string ModelFileName(std::u16string_view model_path);

// folder + "/" + name, without doubling a "/" that ends the folder.
std::u16string JoinPath(std::u16string_view folder, std::u16string_view name);

}  // namespace tavrin::surface
