// SPDX-License-Identifier: MIT
#include "surface/output_folder.h"

#include "platform/file/file_system.h"
#include "platform/file/path_info.h"
#include "platform/process/process.h"
#include "platform/text/utf.h"
#include "skpimport/converter.h"

namespace tavrin::surface {

namespace {

// Finds the directory that conversion output goes under, refuses it when other users could tamper
// with it, and compares the expected output size with a limit and the free space. Each check
// returns false with a message in reason, and leaves reason untouched when it passes. The path
// helpers work on text alone and never look at the disk.
std::string Megabytes(std::uint64_t bytes) {
  // Rounds up, so 1048577 bytes show as 2 MB and only zero bytes show as 0 MB.
  return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB";
}

}  // namespace

bool UserTempDirectory(std::u16string* directory, std::string* reason) {
  if (std::u16string path = platform::EnvironmentPath("TMPDIR"); path.starts_with(u'/')) {
    while (path.size() > 1 && path.back() == u'/') path.pop_back();
    *directory = path;
    // A refusal here is final: there is no fallback to the directory under /tmp.
    return CheckSharedDirectory(path, reason);
  }
  // An unset, empty or relative TMPDIR ends up here; user id 1000 gets /tmp/tavrin3d-1000.
  const std::string path = "/tmp/tavrin3d-" + std::to_string(platform::EffectiveUserId());
  *directory = platform::PathFromNative(path);
  return CheckPrivateDirectory(path, reason);
}

bool CheckSharedDirectory(const std::u16string& directory, std::string* reason) {
  // A missing directory shows up when the output folder cannot be made in it.
  const platform::EntryInfo info = platform::Examine(directory, true);
  if (info.kind == platform::EntryInfo::Kind::kDirectory && info.others_write && !info.sticky) {
    *reason = "the temporary directory " + platform::PathToNative(directory) +
              " is writable by other users and not sticky: anyone could replace the output "
              "folder in it";
    return false;
  }
  return true;
}

bool CheckPrivateDirectory(const std::string& path, std::string* reason) {
  const std::u16string folder = platform::PathFromNative(path);
  std::string error;
  // Success does not prove that this call made the folder, so the owner and write access are still
  // examined below.
  if (!platform::SystemFiles().MakeFolder(folder, &error)) {
    *reason = "cannot create the temporary directory " + path + ": " + error;
    return false;
  }
  // Looks at the entry itself rather than through a link, so a planted link fails the directory
  // test below.
  const platform::EntryInfo info = platform::Examine(folder, false);
  if (!info.Exists()) {
    *reason = "cannot examine the temporary directory " + path + ": " + info.error;
    return false;
  }
  if (info.kind != platform::EntryInfo::Kind::kDirectory) {
    *reason = "the temporary directory " + path + " is not a directory (or is a link)";
    return false;
  }
  if (!info.mine) {
    *reason = "the temporary directory " + path + " belongs to another user";
    return false;
  }
  if (info.others_write) {
    *reason = "the temporary directory " + path + " is writable by other users";
    return false;
  }
  return true;
}

bool CheckRoomForOutput(const std::u16string& folder, std::uint64_t bytes, std::string* reason) {
  const std::uint64_t override_limit = skpimport::OutputLimitOverride().load();
  // An override of 0 means that none is set.
  const std::uint64_t limit = override_limit ? override_limit : skpimport::kMaxOutputBytes;
  if (bytes > limit) {
    *reason = "the model expands to about " + Megabytes(bytes) +
              " of output, more than the limit of " + Megabytes(limit) + "; nothing was written";
    return false;
  }
  // When the free space cannot be told, only the limit above decides.
  const std::optional<std::uint64_t> free_bytes = platform::FreeBytes(folder);
  if (free_bytes && bytes > *free_bytes) {
    *reason = "the model expands to about " + Megabytes(bytes) + " of output, but only " +
              Megabytes(*free_bytes) + " are free where " + platform::PathToNative(folder) +
              " lives; nothing was written";
    return false;
  }
  return true;
}

std::u16string ModelFileName(std::u16string_view model_path) {
  const std::size_t slash = model_path.rfind(u'/');
  // A path that ends in "/" gives an empty name.
  return std::u16string(slash == std::u16string_view::npos ? model_path
                                                           : model_path.substr(slash + 1));
}

std::u16string JoinPath(std::u16string_view folder, std::u16string_view name) {
  std::u16string path(folder);
  // An empty folder also gets the "/", so joining it with "a" gives "/a", not a relative path.
  if (path.empty() || path.back() != u'/') path += u'/';
  path += name;
  return path;
}

}  // namespace tavrin::surface
