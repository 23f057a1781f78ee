// SPDX-License-Identifier: MIT
// A file that records are only ever added to, each with one write at the file's end, so
// that several processes on one machine may add to one file without tearing each other's
// records, and a process killed after a write keeps it.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::platform {

class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Opens `path` for appending, made (mode 0666 less the umask) when missing, never
  // truncated. It must be a regular file. On false, `*error` holds the reason.
  bool Open(const std::u16string& path, std::string* error);
  // Adds `record` at the end with one write; safe from several threads at once. On false
  // (the system took less than all, or nothing), `*error` holds the reason.
  bool Append(std::string_view record, std::string* error);

 private:
  int fd_ = -1;
};

}  // namespace tavrin::platform
