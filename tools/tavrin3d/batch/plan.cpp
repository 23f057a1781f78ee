// SPDX-License-Identifier: MIT
#include "tools/tavrin3d/batch/plan.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "platform/text/utf.h"
#include "surface/output_folder.h"
#include "texture/texture_settings.h"
#include "tools/tavrin3d/batch/stamp.h"

namespace tavrin::tool::batch {
namespace {

std::string Join(const std::string& folder, const std::string& name) {
  return platform::PathToNative(
      surface::JoinPath(platform::PathFromNative(folder), platform::PathFromNative(name)));
}

// The sizes the parts are cut by: the listed ones, else the files' own (0 when unknown).
std::vector<std::uint64_t> SizesOf(const std::vector<Entry>& entries,
                                   const std::string& list_folder) {
  std::vector<std::uint64_t> sizes(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    struct stat info {};
    // A listed size wins and the file is not touched. An entry that already failed, or whose file
    // cannot be examined, keeps 0.
    if (entries[i].has_bytes)
      sizes[i] = entries[i].bytes;
    else if (entries[i].problem.empty() &&
             ::stat(PathOf(entries[i], list_folder).c_str(), &info) == 0)
      sizes[i] = static_cast<std::uint64_t>(info.st_size);
  }
  return sizes;
}

// The stamp's lines of the settings that change the output.
std::string SettingsLines(const BatchOptions& options) {
  const texture::SettingsReading reading = texture::ReadTextureSettings();
  char texture[128];
  // 17 significant digits tell any two doubles apart, so the slightest change of scale changes the
  // stamp's text.
  std::snprintf(texture, sizeof texture, "texture mode %d max-pixels %d scale %.17g\n",
                static_cast<int>(reading.param.Mode), static_cast<int>(reading.param.MaxPiex),
                reading.param.Scale);
  // The effective choice is recorded, whether the option or the stored settings turned it on.
  const bool back = options.back_materials || reading.back_materials_on;
  return std::string(texture) + "back-materials " + (back ? "1" : "0") + "\ndeterministic " +
         (options.deterministic ? "1" : "0") + "\npreview " + (options.preview ? "1" : "0") + "\n";
}

// The preview is drawn after the stamp is written: one older than the stamp was left by an
// earlier conversion of the folder.
bool PreviewNewerThanStamp(const std::string& folder) {
  struct stat preview {
  }, stamp{};
  // A missing preview, a missing stamp or a preview that is not a regular file makes the output
  // count as out of date.
  if (::stat(Join(folder, "preview.png").c_str(), &preview) != 0 ||
      ::stat(Join(folder, kStampFileName).c_str(), &stamp) != 0 || !S_ISREG(preview.st_mode))
    return false;
  const auto& p = preview.st_mtim;
  const auto& s = stamp.st_mtim;
  // Equal times pass, since a file system with coarse times can give both files the same one. A
  // preview at 99 s + 999 ns against a stamp at 100 s + 0 ns fails on the seconds alone.
  return p.tv_sec > s.tv_sec || (p.tv_sec == s.tv_sec && p.tv_nsec >= s.tv_nsec);
}

std::string NameOf(const std::string& key) {
  const std::size_t slash = key.rfind('/');
  return slash == std::string::npos ? key : key.substr(slash + 1);
}

}  // namespace

// Works on the whole batch first (read, place) and cuts out the part last, so a clash with a model
// of another process's part is still found. On failure `*models` is left as it was.
bool Plan::Make(const BatchOptions& options, std::vector<std::string>* models,
                std::string* reason) {
  options_ = options;
  std::vector<Entry> entries;
  for (const std::string& model : *models) {
    Entry entry;
    // `line` stays 0, which marks the entry as a command-line one for PathOf, FolderKey and
    // Record.
    entry.model = model;
    entries.push_back(std::move(entry));
  }
  if (!options.from.empty() && !ReadModelList(options.from, &entries, reason)) {
    *reason = "cannot read the list: " + *reason;
    return false;
  }
  list_folder_ = options.from.empty() ? std::string() : ListFolder(options.from);
  Shard shard;
  std::string unused;
  if (!options.shard.empty()) ParseShard(options.shard, &shard, &unused);
  std::vector<std::string> keys;
  if (options.RefusesOneByOne()) {
    PlaceEntries(&entries, options.layout, list_folder_, &keys);
  } else {
    // Reached only with the flat layout and no list. FolderKey sets no problem for the flat
    // layout, so `unused` loses nothing, and models sharing a folder get equal keys here.
    for (const Entry& entry : entries)
      keys.push_back(FolderKey(entry, options.layout, list_folder_, &unused));
  }
  // Only parts need the sizes: a whole list is never examined up front.
  const std::vector<std::uint64_t> part_of =
      shard.count > 1 ? PartsOf(SizesOf(entries, list_folder_), shard.count)
                      : std::vector<std::uint64_t>(entries.size(), 0);
  models->clear();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Without parts every entry has part 0, which relies on `shard.index` being 0 then.
    if (part_of[i] != shard.index) continue;
    // `*models` and `parts_` grow together: the index i given to Settle, Prepare and Record is a
    // position in both. Refused entries are kept as well, for Settle to report. The path is taken
    // before the entry is moved away.
    models->push_back(PathOf(entries[i], list_folder_));
    parts_.push_back(Part{std::move(entries[i]), keys[i], {}});
  }
  return true;
}

bool Plan::Start(std::string* reason) {
  // Outside a batch `directory_` and `settings_` stay empty; the other methods test the options
  // before they depend on them.
  if (!options_.Any()) return true;
  std::u16string directory;
  std::string refused;
  // A refusal shows with each conversion, which asks again.
  surface::UserTempDirectory(&directory, &refused);
  // Must be set before any Settle or Prepare of a batch, because FolderOf and DirectoryOf build on
  // it.
  directory_ = platform::PathToNative(directory);
  settings_ = SettingsLines(options_);
  if (!options_.results.empty() && !results_.Open(options_.results, reason)) {
    *reason = "cannot be opened for appending: " + *reason;
    return false;
  }
  return true;
}

std::string Plan::DirectoryOf(const Part& part) const {
  // The key "a/b/house.dae" gives the folder "a/b" below the output directory; a key without a
  // slash gives the output directory itself.
  const std::size_t slash = part.key.rfind('/');
  return slash == std::string::npos ? directory_ : Join(directory_, part.key.substr(0, slash));
}

std::string Plan::FolderOf(const Part& part) const { return Join(directory_, part.key); }

// Computed on first use and kept in the part, so Settle and Prepare share one head. An empty head
// means failure and is not remembered: the next call tries again. No lock guards `part.head`, so
// one part must not be handled by two threads at once.
std::string Plan::HeadOf(Part& part, std::string* problem) {
  if (part.head.empty())
    part.head = StampHead(PathOf(part.entry, list_folder_), FolderOf(part), settings_, problem);
  return part.head;
}

bool Plan::UpToDate(Part& part, std::string* problem) {
  const std::string head = HeadOf(part, problem);
  const std::string folder = FolderOf(part);
  // The cheap test for a head comes first. The preview counts only when this run asks for one.
  return !head.empty() && StampHolds(folder, head, NameOf(part.key)) &&
         (!options_.preview || PreviewNewerThanStamp(folder));
}

bool Plan::Settle(std::size_t i, ConvertOutcome* outcome) {
  Part& part = parts_[i];
  outcome->model = PathOf(part.entry, list_folder_);
  // Refusals come before the resume test: such an entry may have an empty key, which names no
  // folder of its own.
  if (!part.entry.problem.empty()) {
    outcome->error = part.entry.problem;
    return true;
  }
  std::string problem;
  // `problem` is dropped on purpose: a stamp that cannot be worked out only means the model is
  // converted, not that it fails.
  if (!options_.resume || !UpToDate(part, &problem)) return false;
  outcome->ok = true;
  outcome->skipped = true;
  outcome->output_folder = FolderOf(part);
  return true;
}

void Plan::Prepare(std::size_t i, surface::ConversionOptions* conversion) {
  Part& part = parts_[i];
  // In the flat layout the conversion keeps the output directory it already has.
  if (options_.layout == Layout::kTree) {
    // A folder that cannot be made shows as the output folder's failure.
    std::error_code error;
    std::filesystem::create_directories(DirectoryOf(part), error);
    conversion->output_directory = platform::PathFromNative(DirectoryOf(part));
  }
  // An earlier stamp goes before the folder changes, even in a run that writes none.
  conversion->on_taken = [](const std::u16string& folder, std::string* reason) {
    // If the run breaks off after this, the folder has no stamp, so a later --resume does not take
    // half-changed output for finished.
    return RemoveStamp(platform::PathToNative(folder), reason);
  };
  std::string problem;
  // HeadOf also fills `part.head`, which the lambda below copies. With an empty head no stamp is
  // written, and a later --resume converts the model again.
  if (!options_.Any() || HeadOf(part, &problem).empty()) return;
  // Head and name are captured by value, so the callback does not depend on the part.
  conversion->on_committed = [head = part.head, name = NameOf(part.key)](
                                 const std::u16string& folder, std::string* reason) {
    return WriteStamp(platform::PathToNative(folder), head, name, reason);
  };
}

void Plan::Record(std::size_t i, const ConvertOutcome& outcome, const std::string& preview_png) {
  if (options_.results.empty()) return;
  const Part& part = parts_[i];
  ResultPlace place;
  // The model is recorded as it was listed, not as the path opened; list and line tell where it
  // stood.
  place.model = part.entry.model;
  if (part.entry.line != 0) place.list = options_.from;
  place.line = part.entry.line;
  place.shard = options_.shard;
  place.preview_png = preview_png;
  std::string reason;
  if (results_.Add(outcome, place, &reason)) return;
  // Locked only on failure. The first reason is kept, as later ones often just repeat it.
  std::lock_guard lock(failure_mutex_);
  if (results_failure_.empty()) results_failure_ = "cannot append a result: " + reason;
}

std::string Plan::ResultsFailure() const {
  // Returns a copy made under the lock, so it may be called while other threads still record.
  std::lock_guard lock(failure_mutex_);
  return results_failure_;
}

}  // namespace tavrin::tool::batch
