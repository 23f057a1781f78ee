// SPDX-License-Identifier: MIT
// One conversion's hold on its output folder. The folder is checked to be the calling
// user's own, locked for the whole conversion (other threads and processes converting a
// model of the same name wait), and receives the new files under staged names; only a
// complete set is moved into place, so the folder holds either the earlier output or
// the new one, never a mix. Staged files that are not committed go with the object.
#pragma once

#include <string>

namespace tavrin {

// Entries whose names start with this are a conversion's staged files; a conversion
// holding the folder's lock removes any it finds, since they were left by one that died.
inline constexpr char kStagePrefix[] = ".~tavrin3d.stage.";
// The lock file inside every output folder.
inline constexpr char kLockFileName[] = ".tavrin3d.lock";

class StagedOutput {
 public:
  StagedOutput() = default;
  ~StagedOutput();
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;

  // Makes `folder` (mode 0700) when missing, accepts it only when it is a real directory
  // of the effective user that no one else may write, takes its lock (waiting for
  // another holder) and sweeps stale staged entries.
  bool Open(const std::u16string& folder, std::string* reason);

  // Where the new scene file, index file and texture folder are written. Short fixed
  // names: the lock lets one conversion at a time use them, and they fit whatever the
  // length of the model's name.
  std::u16string StagedScene() const;
  std::u16string StagedIndex() const;
  std::u16string StagedTextures() const;

  // Moves the staged entries over the final ones: the texture folder first (the earlier
  // one, with images that the new scene file does not use, goes), then the scene file,
  // then the index file. Every staged file was closed before.
  bool Commit(const std::u16string& scene_name, const std::u16string& index_name,
              std::string* reason);

 private:
  void RemoveStaged();

  std::string folder_;  // native path
  int folder_fd_ = -1;
  int lock_fd_ = -1;
  bool committed_ = false;
};

}  // namespace tavrin
