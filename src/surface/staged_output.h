// SPDX-License-Identifier: MIT
// One conversion's hold on its output folder. The folder is checked to be the calling
// user's own, locked for the whole conversion (other threads and processes converting a
// model of the same name wait), and receives the new files under staged names; only a
// complete set is moved into place. Staged files that are not committed go with the object.
//
// Moving into place takes three renames (texture folder, scene file, index file), and a
// reader that looks while they run can meet the new texture folder beside the earlier
// files. When one of them fails, the entries already moved are moved back and the folder
// holds the earlier output again. Only when moving back fails as well (the file system
// refusing the very renames it just made) is the folder left mixed, and the earlier entries
// that could not go back are removed with the staged ones:
//   - the scene file's move fails, the texture folder's return too: the new texture folder
//     beside the earlier scene and index files;
//   - the index file's move fails, the scene file's return too: the new scene file beside
//     the earlier index file (and the earlier texture folder, when that went back);
//   - where no exchange is possible and the earlier texture folder cannot be put back: the
//     earlier scene and index files without a texture folder.
// Where the file system cannot give the earlier scene file a second name (it has no hard
// links), a failed move of the index file leaves the folder without a scene file.
#pragma once

#include <memory>
#include <string>

#include "platform/file/file_system.h"

namespace tavrin::surface {

// Entries whose names start with this are a conversion's staged files; a conversion
// holding the folder's lock removes any it finds, since they were left by one that died.
inline constexpr char kStagePrefix[] = ".~tavrin3d.stage.";
// The lock file inside every output folder.
inline constexpr char kLockFileName[] = ".tavrin3d.lock";

class StagedOutput {
 public:
  // The folder is changed through `files` only (a test can hand in one that fails).
  explicit StagedOutput(platform::FileSystem& files = platform::SystemFiles()) : files_(files) {}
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
  // How the earlier texture folder made way, for putting it back.
  struct TextureMove {
    bool had_textures = false;
    bool exchanged = false;
  };
  bool MoveTexturesIn(TextureMove* move, std::string* reason);
  void PutTexturesBack(const TextureMove& move);
  void RemoveStaged();

  platform::FileSystem& files_;
  std::u16string folder_;
  std::string shown_;  // the folder's native path, for messages
  std::unique_ptr<platform::Folder> dir_;
  bool locked_ = false;
  bool committed_ = false;
};

}  // namespace tavrin::surface
