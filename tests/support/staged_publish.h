// SPDX-License-Identifier: MIT
// Helpers of the staged output tests: a folder's whole content, the files of one small
// output as Publish writes them, and what lies beside the output folder.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "platform/file/file_system.h"
#include "platform/text/utf.h"
#include "surface/staged_output.h"
#include "tests/support/temp_dir.h"

namespace tavrin::testing {

using Entries = std::map<std::string, std::string>;

// Every entry under `folder` by its path inside it: a file's bytes, "<dir>" for a folder;
// nothing when the folder is missing.
inline Entries Contents(const std::filesystem::path& folder) {
  Entries entries;
  if (!std::filesystem::exists(folder)) return entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = std::filesystem::relative(entry.path(), folder).string();
    entries[name] = entry.is_directory() ? "<dir>" : ReadFileBytes(entry.path());
  }
  return entries;
}

// The names in `directory`.
inline std::set<std::string> EntryNames(const std::filesystem::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.insert(entry.path().filename().string());
  return names;
}

inline std::filesystem::path Native(const std::u16string& path) {
  return platform::PathToNative(path);
}

// The files of output `tag` as Publish writes them, and the folder's lock file; empty
// `tag`: a folder holding only its lock file.
inline Entries Output(const std::string& tag) {
  Entries entries{{".tavrin3d.lock", ""}};
  if (tag.empty()) return entries;
  entries["Texture"] = "<dir>";
  entries["Texture/" + tag + ".png"] = tag + " image";
  entries["house.mod"] = tag + " scene";
  entries["house.pre"] = tag + " index";
  return entries;
}

// Writes output `tag` under the staged names and commits it.
inline bool Publish(surface::StagedOutput* output, const std::string& tag, std::string* reason) {
  const std::filesystem::path textures = Native(output->StagedTextures());
  std::filesystem::create_directory(textures);
  WriteFileBytes(textures / (tag + ".png"), tag + " image");
  WriteFileBytes(Native(output->StagedScene()), tag + " scene");
  WriteFileBytes(Native(output->StagedIndex()), tag + " index");
  return output->Commit(u"house.mod", u"house.pre", reason);
}

// Whether the file system of the tests' folders swaps two entries in one step.
inline bool ExchangeWorksHere() {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "a");
  std::filesystem::create_directory(dir.path() / "b");
  std::string error;
  const auto folder = platform::SystemFiles().OpenFolder(dir.U16(""), &error);
  return folder && folder->Exchange(u"a", u"b", &error);
}

inline constexpr char kNoExchangeHere[] = "the file system here cannot exchange entries";

}  // namespace tavrin::testing
