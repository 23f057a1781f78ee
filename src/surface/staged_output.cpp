// SPDX-License-Identifier: MIT
#include "surface/staged_output.h"

#include <mutex>
#include <set>
#include <vector>

#include "platform/text/utf.h"

namespace tavrin::surface {
namespace {

using platform::EntryInfo;

constexpr char16_t kScene[] = u"scene";
constexpr char16_t kIndex[] = u"index";
constexpr char16_t kTextures[] = u"Texture";
constexpr char16_t kAside[] = u".old";
// Each waits for a conversion that replaced the folder; more means something keeps
// replacing it.
constexpr int kLockAttempts = 1000;
// A new staged folder swept by a run that took it for a dead one's before its lock was
// taken is made again.
constexpr int kStageAttempts = 3;

std::u16string Prefix() { return platform::PathFromNative(kStagePrefix); }
std::u16string LockName() { return platform::PathFromNative(kLockFileName); }

// The directories this process swept: listing one for every conversion would cost a
// batch into a folder of many outputs time in proportion to their number.
class SweptDirectories {
 public:
  // True the first time for `directory` (and after Forget).
  bool First(const std::u16string& directory) {
    std::lock_guard lock(mutex_);
    return swept_.insert(directory).second;
  }
  // This process left a staged folder there.
  void Forget(const std::u16string& directory) {
    std::lock_guard lock(mutex_);
    swept_.erase(directory);
  }

 private:
  std::mutex mutex_;
  std::set<std::u16string> swept_;
};

SweptDirectories& Swept() {
  static SweptDirectories swept;
  return swept;
}

}  // namespace

StagedOutput::~StagedOutput() {
  if (stage_name_.empty() || committed_) return;
  std::string error;
  if (!parent_->Remove(stage_name_, &error)) Swept().Forget(parent_path_);
}

bool StagedOutput::Open(const std::u16string& folder, std::string* reason) {
  folder_ = folder;
  shown_ = platform::PathToNative(folder);
  const std::size_t slash = folder.rfind(u'/');
  parent_path_ = slash == std::u16string::npos ? u"." : slash == 0 ? u"/" : folder.substr(0, slash);
  name_ = slash == std::u16string::npos ? folder : folder.substr(slash + 1);
  if (name_.starts_with(Prefix())) {
    *reason = "the output folder " + shown_ + " has a name kept for staged output (" +
              kStagePrefix + "...)";
    return false;
  }
  if (!LockFolder(reason)) return false;
  RemoveOldStagedEntries();
  std::string error;
  // The directory may be reached through a link (a $TMPDIR that names one), the output
  // folder never: "D/." opens what D names.
  parent_ = files_.OpenFolder(parent_path_ + u"/.", &error);
  if (!parent_) {
    *reason = "cannot open the folder of " + shown_ + ": " + error;
    return false;
  }
  SweepDeadStages();
  return MakeStage(reason);
}

// Makes the folder when missing and opens it, checked on the open folder itself, so that
// it cannot be swapped after the check.
bool StagedOutput::OpenChecked(std::string* reason) {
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
  return true;
}

// The lock of a folder that a commit replaced while this one waited guards nothing: the
// folder now at the path is opened and locked again.
bool StagedOutput::LockFolder(std::string* reason) {
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    if (!OpenChecked(reason)) return false;
    std::string error;
    const bool locked = dir_->Lock(LockName(), &error);
    if (dir_->NamedBy(folder_)) {
      if (locked) return true;
      *reason = "cannot lock the output folder " + shown_ + ": " + error;
      return false;
    }
    // Replaced between its opening and its lock; removed already, it has no lock file.
  }
  *reason = "the output folder " + shown_ + " kept being replaced while waiting for its lock";
  return false;
}

// Staged entries inside the output folder itself, left by older conversions killed
// there; holding the folder's lock, no one is writing them.
void StagedOutput::RemoveOldStagedEntries() {
  std::vector<std::u16string> names;
  std::string error;
  if (!dir_->List(&names, &error)) return;
  for (const std::u16string& name : names)
    if (name.starts_with(Prefix())) dir_->Remove(name, &error);
}

// A staged folder whose lock can be taken has lost its writer. Entries that are not the
// user's own folders are left alone.
void StagedOutput::SweepDeadStages() {
  if (!Swept().First(parent_path_)) return;
  std::vector<std::u16string> names;
  std::string error;
  if (!parent_->List(&names, &error)) {
    Swept().Forget(parent_path_);
    return;
  }
  for (const std::u16string& name : names) {
    if (!name.starts_with(Prefix())) continue;
    const std::unique_ptr<platform::Folder> stage = parent_->OpenFolder(name, &error);
    EntryInfo info;
    if (!stage || !stage->Examine(&info, &error) || !info.mine) continue;
    if (!stage->TryLock(LockName(), &error)) continue;  // its writer is alive
    if (!parent_->Remove(name, &error)) Swept().Forget(parent_path_);
  }
}

bool StagedOutput::MakeStage(std::string* reason) {
  std::string error;
  for (int attempt = 0; attempt < kStageAttempts; ++attempt) {
    if (!parent_->MakeFreshFolder(Prefix(), &stage_name_, &error)) {
      *reason = "cannot make a staged folder beside " + shown_ + ": " + error;
      return false;
    }
    stage_ = parent_->OpenFolder(stage_name_, &error);
    if (stage_ && stage_->Lock(LockName(), &error) && stage_->NamedBy(InParent(stage_name_)))
      return true;
    stage_.reset();
    parent_->Remove(stage_name_, &error);
  }
  stage_name_.clear();
  *reason = "cannot open and lock a staged folder beside " + shown_ + ": " + error;
  return false;
}

std::u16string StagedOutput::InParent(const std::u16string& name) const {
  return parent_path_ + u"/" + name;
}

std::u16string StagedOutput::StagedScene() const { return InParent(stage_name_) + u"/" + kScene; }
std::u16string StagedOutput::StagedIndex() const { return InParent(stage_name_) + u"/" + kIndex; }
std::u16string StagedOutput::StagedTextures() const {
  return InParent(stage_name_) + u"/" + kTextures;
}

// One exchange where the file system has it; otherwise the earlier folder makes way first.
bool StagedOutput::SwapIn(std::string* reason) {
  std::string error;
  if (parent_->Exchange(stage_name_, name_, &error)) return true;
  const std::u16string aside = stage_name_ + kAside;
  if (!parent_->Rename(name_, aside, &error)) {
    *reason = "cannot move the earlier output folder " + shown_ + " aside: " + error;
    return false;
  }
  if (!parent_->Rename(stage_name_, name_, &error)) {
    *reason = "cannot move the new output into " + shown_ + ": " + error;
    if (!parent_->Rename(aside, name_, &error)) Swept().Forget(parent_path_);
    return false;
  }
  stage_name_ = aside;
  return true;
}

bool StagedOutput::Commit(const std::u16string& scene_name, const std::u16string& index_name,
                          std::string* reason) {
  // Not flushed to the disk first: the folder stays whole when a conversion is killed,
  // fails or meets another one, which is what a temporary folder needs; after a crash of
  // the system a conversion may have to run again. (Flushing took half again the time of
  // a conversion of 1.2 GB of output.)
  std::string error;
  if (!stage_->Rename(kScene, scene_name, &error)) {
    *reason = "cannot name the new scene file in " + shown_ + ": " + error;
    return false;
  }
  if (!stage_->Rename(kIndex, index_name, &error)) {
    *reason = "cannot name the new index file in " + shown_ + ": " + error;
    return false;
  }
  if (!SwapIn(reason)) return false;
  committed_ = true;
  // The earlier output, now under the staged name.
  if (!parent_->Remove(stage_name_, &error)) Swept().Forget(parent_path_);
  return true;
}

}  // namespace tavrin::surface
