// SPDX-License-Identifier: MIT
// Replacing a whole file at once, for the writers of settings and images; and writing a
// file plainly where nobody else can read it yet.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::platform {

// Writes `bytes` to `path` atomically: a temporary file in the same folder, then rename;
// an existing file keeps its permissions. Never leaves a truncated file.
bool WriteFileAtomic(const std::u16string& path, std::string_view bytes);
// The same; on false, `*error` holds the system's reason for the step that failed.
bool WriteFileAtomic(const std::u16string& path, std::string_view bytes, std::string* error);

// A replacement of a file for a writer that streams it: Begin makes a fresh file beside
// `path` (TempPath names it, Write appends to it), Commit flushes it, gives it the old
// file's permissions and renames it over `path`. One not committed is removed. On false,
// `*error` holds the system's reason.
class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  bool Begin(const std::u16string& path, std::string* error);
  std::u16string TempPath() const;
  bool Write(std::string_view bytes, std::string* error);
  bool Commit(std::string* error);
  // Why another writer of TempPath failed: the system's answer to growing it.
  std::string WhyWritesFail() const;

 private:
  std::string target_, temp_;
  int fd_ = -1;
  bool existed_ = false;
  unsigned mode_ = 0, uid_ = 0, gid_ = 0;  // the file replaced
};

// Writes `bytes` to `path`, created or truncated, with neither flush nor rename: for files
// inside a folder that is staged (no reader sees it before it is moved into place whole,
// and it is removed whole when its writer fails). A failed write removes the file.
bool WriteStagedFile(const std::u16string& path, std::string_view bytes);
// The same; on false, `*error` holds the system's reason.
bool WriteStagedFile(const std::u16string& path, std::string_view bytes, std::string* error);

}  // namespace tavrin::platform
