// SPDX-License-Identifier: MIT
// One conversion's hold on its output folder D/F. The folder is checked to be the calling
// user's own and locked for the whole conversion (other threads and processes converting a
// model of the same name wait). The new output is written whole into a staged folder beside
// it, D/.~tavrin3d.stage.<pid>.<n>, which holds its own lock file; the commit exchanges the
// two folders in one step, and the earlier output, now under the staged name, is removed.
//
// What holds:
//   - A reader of D/F finds the earlier output or the new one, never parts of both, and a
//     kill at any moment leaves one of them whole at D/F. Staged folders go with the object
//     when not committed.
//   - Entries of D/F that the conversion does not write (an earlier preview.png) go with the
//     earlier output.
//   - A staged folder whose lock nobody holds is a dead conversion's (killed, or one whose
//     removal failed): the first conversion of a process into D sweeps those, whatever the
//     model's name; a staged folder whose writer lives keeps its lock and is never swept.
//   - Where the file system cannot exchange two entries, the earlier folder is renamed aside
//     and the staged one into its place: a reader in between finds no folder D/F (not a
//     mix), and a kill in between leaves no D/F, the earlier output swept with the staged
//     folders. Should putting the earlier folder back fail too (the file system refusing
//     the very rename it just made), the same holds.
//   - A waiting conversion that gets the lock of a folder replaced meanwhile opens D/F again.
#pragma once

#include <memory>
#include <string>

#include "platform/file/file_system.h"

namespace tavrin::surface {

// Entries of D whose names start with this are staged folders (and no output folder may be
// named so); leftovers of this name inside D/F come from older conversions and are swept
// there.
inline constexpr char kStagePrefix[] = ".~tavrin3d.stage.";
// The lock file inside every output folder and every staged one.
inline constexpr char kLockFileName[] = ".tavrin3d.lock";

class StagedOutput {
 public:
  // The folders are changed through `files` only (a test can hand in one that fails).
  explicit StagedOutput(platform::FileSystem& files = platform::SystemFiles()) : files_(files) {}
  ~StagedOutput();
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;

  // Makes `folder` (mode 0700) when missing, accepts it only when it is a real directory
  // of the effective user that no one else may write, takes its lock (waiting for
  // another holder), sweeps dead conversions' staged folders and makes this one's.
  bool Open(const std::u16string& folder, std::string* reason);

  // Where the new scene file, index file and texture folder are written, inside the staged
  // folder. Short fixed names, so that they fit whatever the length of the model's name.
  std::u16string StagedScene() const;
  std::u16string StagedIndex() const;
  std::u16string StagedTextures() const;

  // Gives the staged scene and index files their final names and exchanges the staged
  // folder with the output folder. Every staged file was closed before.
  bool Commit(const std::u16string& scene_name, const std::u16string& index_name,
              std::string* reason);

 private:
  bool OpenChecked(std::string* reason);
  bool LockFolder(std::string* reason);
  bool MakeStage(std::string* reason);
  void SweepDeadStages();
  void RemoveOldStagedEntries();
  bool SwapIn(std::string* reason);
  std::u16string InParent(const std::u16string& name) const;

  platform::FileSystem& files_;
  std::u16string folder_;  // D/F
  std::u16string parent_path_;
  std::u16string name_;                       // F
  std::string shown_;                         // the folder's native path, for messages
  std::unique_ptr<platform::Folder> dir_;     // D/F, holding its lock
  std::unique_ptr<platform::Folder> parent_;  // D
  std::unique_ptr<platform::Folder> stage_;   // holding the staged folder's lock
  std::u16string stage_name_;                 // empty until it is made
  bool committed_ = false;
};

}  // namespace tavrin::surface
