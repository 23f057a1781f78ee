// SPDX-License-Identifier: MIT
// A fresh directory for one test, removed with everything in it when the object dies.
#pragma once

#include <filesystem>
#include <string>

namespace tavrin::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // A path inside the directory, as the library takes it.
  std::u16string U16(const std::string& name = "") const;

 private:
  std::filesystem::path path_;
};

// The whole content of a file (empty when it cannot be read).
std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

// The shared sample folder, or an empty path when it is absent.
std::filesystem::path SharedDir();

}  // namespace tavrin::testing
