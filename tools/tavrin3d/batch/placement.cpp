// SPDX-License-Identifier: MIT
#include "tools/tavrin3d/batch/placement.h"

#include <filesystem>
#include <string_view>
#include <unordered_map>

#include "platform/text/utf.h"
#include "surface/output_folder.h"
#include "surface/staged_output.h"

namespace tavrin::tool::batch {
namespace {

namespace fs = std::filesystem;

// The model's path relative to the folder it is listed in (`base`), lexically normal.
fs::path RelativePath(const Entry& entry, const std::string& base) {
  const fs::path model(entry.model);
  if (!model.is_absolute()) return model.lexically_normal();
  std::error_code error;
  const fs::path folder = fs::absolute(base.empty() ? "." : base, error);
  return model.lexically_normal().lexically_relative(folder.lexically_normal());
}

std::string Describe(const Entry& entry) {
  std::string text = "'" + entry.model + "'";
  if (entry.line != 0) text += " (line " + std::to_string(entry.line) + ")";
  return text;
}

// The folders that hold `key`: "a", "a/b" for "a/b/c", as views into it.
std::vector<std::string_view> Ancestors(std::string_view key) {
  std::vector<std::string_view> folders;
  for (std::size_t slash = key.find('/'); slash != std::string_view::npos;
       slash = key.find('/', slash + 1))
    folders.push_back(key.substr(0, slash));
  return folders;
}

// Keys by the entry that has them, as views into the keys (a list may hold millions).
using KeyIndex = std::unordered_map<std::string_view, std::size_t>;

// Why `key` cannot be `entry`'s, given the earlier keys and the folders holding them; empty
// when it can.
std::string Clash(const std::string& key, const std::vector<Entry>& entries, const KeyIndex& taken,
                  const KeyIndex& holders) {
  if (const auto it = taken.find(key); it != taken.end())
    return "shares the output folder " + key + " with " + Describe(entries[it->second]) +
           ", converted there";
  for (const std::string_view folder : Ancestors(key))
    if (const auto it = taken.find(folder); it != taken.end())
      return "its output folder " + key + " would lie inside that of " +
             Describe(entries[it->second]);
  if (const auto it = holders.find(key); it != holders.end())
    return "its output folder " + key + " would hold that of " + Describe(entries[it->second]);
  return {};
}

}  // namespace

std::string FolderKey(const Entry& entry, Layout layout, const std::string& list_folder,
                      std::string* problem) {
  const std::string name = platform::PathToNative(
      surface::ModelFileName(platform::PathFromNative(PathOf(entry, list_folder))));
  if (layout == Layout::kFlat) return name;
  const std::string base = entry.line == 0 ? std::string() : list_folder;
  const fs::path relative = RelativePath(entry, base);
  const std::string text = relative.native();
  if (relative.empty() || relative.is_absolute() || text == ".." || text.starts_with("../")) {
    *problem = "lies outside " + (base.empty() ? std::string("the working folder") : base) +
               ": --layout tree places only models inside it";
    return {};
  }
  // A conversion into a folder sweeps entries of staged names it finds there as leftovers.
  for (const fs::path& part : relative)
    if (part.native().starts_with(surface::kStagePrefix)) {
      *problem = "names a folder starting with " + std::string(surface::kStagePrefix) +
                 ", which conversions keep for their staged output";
      return {};
    }
  const std::string folder = relative.parent_path().native();
  return folder.empty() ? name : folder + "/" + name;
}

void PlaceEntries(std::vector<Entry>* entries, Layout layout, const std::string& list_folder,
                  std::vector<std::string>* keys) {
  // Sized once: the views into the keys stay valid while the indexes live.
  keys->assign(entries->size(), std::string());
  KeyIndex taken, holders;
  taken.reserve(entries->size());
  for (std::size_t i = 0; i < entries->size(); ++i) {
    Entry& entry = (*entries)[i];
    if (!entry.problem.empty()) continue;
    std::string key = FolderKey(entry, layout, list_folder, &entry.problem);
    if (!entry.problem.empty()) continue;
    entry.problem = Clash(key, *entries, taken, holders);
    if (!entry.problem.empty()) continue;
    const std::string& kept = (*keys)[i] = std::move(key);
    taken.emplace(kept, i);
    for (const std::string_view folder : Ancestors(kept)) holders.emplace(folder, i);
  }
}

}  // namespace tavrin::tool::batch
