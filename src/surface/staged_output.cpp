// SPDX-License-Identifier: MIT
#include "surface/staged_output.h"

#include <vector>

#include "platform/text/utf.h"

namespace tavrin::surface {
namespace {

using platform::EntryInfo;

constexpr char kScene[] = "scene";
constexpr char kIndex[] = "index";
constexpr char kTextures[] = "Texture";
constexpr char kOldTextures[] = "old.Texture";
constexpr char kOldScene[] = "old.scene";
constexpr char16_t kFinalTextures[] = u"Texture";

std::u16string Stage(const char* role) {
  return platform::PathFromNative(std::string(kStagePrefix) + role);
}

}  // namespace

StagedOutput::~StagedOutput() {
  // Without the lock the staged entries may be another conversion's.
  if (locked_ && !committed_) RemoveStaged();
}

bool StagedOutput::Open(const std::u16string& folder, std::string* reason) {
  folder_ = folder;
  shown_ = platform::PathToNative(folder);
  std::string error;
  if (!files_.MakeFolder(folder_, &error)) {
    *reason = "cannot create the output folder " + shown_ + ": " + error;
    return false;
  }
  dir_ = files_.OpenFolder(folder_, &error);
  if (!dir_) {
    const bool is_link = files_.Entry(folder_).kind == EntryInfo::Kind::kLink;
    *reason = "the output folder " + shown_ +
              (is_link ? " is a link; only a real directory is used"
                       : " cannot be opened as a directory: " + error);
    return false;
  }
  // Checked on the open folder itself, so it cannot be swapped after the check.
  EntryInfo info;
  if (!dir_->Examine(&info, &error)) {
    *reason = "cannot examine the output folder " + shown_ + ": " + error;
    return false;
  }
  if (!info.mine) {
    *reason = "the output folder " + shown_ + " belongs to another user";
    return false;
  }
  if (info.others_write) {
    *reason = "the output folder " + shown_ + " is writable by other users";
    return false;
  }
  if (!dir_->Lock(platform::PathFromNative(kLockFileName), &error)) {
    *reason = "cannot lock the output folder " + shown_ + ": " + error;
    return false;
  }
  locked_ = true;
  // Holding the lock, any staged entry is a dead conversion's.
  RemoveStaged();
  return true;
}

std::u16string StagedOutput::StagedScene() const { return folder_ + u"/" + Stage(kScene); }
std::u16string StagedOutput::StagedIndex() const { return folder_ + u"/" + Stage(kIndex); }
std::u16string StagedOutput::StagedTextures() const { return folder_ + u"/" + Stage(kTextures); }

void StagedOutput::RemoveStaged() {
  std::vector<std::u16string> names;
  std::string error;
  if (!dir_->List(&names, &error)) return;  // what is left is swept by the next conversion
  const std::u16string prefix = platform::PathFromNative(kStagePrefix);
  for (const std::u16string& name : names)
    if (name.starts_with(prefix)) dir_->Remove(name, &error);
}

// The new texture folder takes the place of the earlier one in one step when the file
// system can exchange them; otherwise the earlier one is moved aside first.
bool StagedOutput::MoveTexturesIn(TextureMove* move, std::string* reason) {
  const std::u16string staged = Stage(kTextures), old = Stage(kOldTextures);
  std::string error;
  move->had_textures = dir_->Entry(kFinalTextures).Exists();
  if (move->had_textures) {
    if (dir_->Exchange(staged, kFinalTextures, &error)) {
      move->exchanged = true;
      return true;
    }
    if (!dir_->Rename(kFinalTextures, old, &error)) {
      *reason = "cannot replace the texture folder of " + shown_ + ": " + error;
      return false;
    }
  }
  if (!dir_->Rename(staged, kFinalTextures, &error)) {
    *reason = "cannot move the new texture folder into " + shown_ + ": " + error;
    if (move->had_textures) dir_->Rename(old, kFinalTextures, &error);
    return false;
  }
  return true;
}

void StagedOutput::PutTexturesBack(const TextureMove& move) {
  const std::u16string staged = Stage(kTextures);
  std::string error;
  if (move.exchanged) {
    dir_->Exchange(staged, kFinalTextures, &error);
    return;
  }
  dir_->Rename(kFinalTextures, staged, &error);
  if (move.had_textures) dir_->Rename(Stage(kOldTextures), kFinalTextures, &error);
}

bool StagedOutput::Commit(const std::u16string& scene_name, const std::u16string& index_name,
                          std::string* reason) {
  // Not flushed to the disk first: the folder stays whole when a conversion is killed,
  // fails or meets another one, which is what a temporary folder needs; after a crash of
  // the system a conversion may have to run again. (Flushing took half again the time of
  // a conversion of 1.2 GB of output.)
  TextureMove textures;
  if (!MoveTexturesIn(&textures, reason)) return false;
  // A second name keeps the earlier scene file, should the index file fail to follow.
  const std::u16string old_scene = Stage(kOldScene);
  std::string error;
  const bool had_scene = dir_->Link(scene_name, old_scene, &error);
  if (!dir_->Rename(Stage(kScene), scene_name, &error)) {
    *reason = "cannot move the new scene file into " + shown_ + ": " + error;
    PutTexturesBack(textures);
    return false;
  }
  if (!dir_->Rename(Stage(kIndex), index_name, &error)) {
    *reason = "cannot move the new index file into " + shown_ + ": " + error;
    if (had_scene)
      dir_->Rename(old_scene, scene_name, &error);
    else
      dir_->Remove(scene_name, &error);
    PutTexturesBack(textures);
    return false;
  }
  committed_ = true;
  // The earlier texture folder, now under a staged name, and nothing else is left.
  RemoveStaged();
  return true;
}

}  // namespace tavrin::surface
