// SPDX-License-Identifier: MIT
// INI files read and written by the rules of the Windows profile functions: "[section]"
// lines, then "key=value" lines. Section and key names match without regard to ASCII case,
// blanks around names and values are trimmed, and one pair of quotes around a value is
// removed on read. A write changes one line (or adds one) and keeps every other byte.
// Files are UTF-8 (with or without a byte order mark) or UTF-16 with its byte order mark,
// and stay so when written.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace tavrin::platform {

// The value of `key` in `section` of the file at `path`, or `default_value` when the file,
// the section or the key is missing. Like a read into a buffer of `buffer_size`
// characters, the result keeps at most buffer_size - 1 of them.
std::u16string GetProfileString(const std::u16string& path, std::u16string_view section,
                                std::u16string_view key, std::u16string_view default_value,
                                std::size_t buffer_size);

// One key of a GetProfileStrings read.
struct ProfileKey {
  std::u16string_view section, key, default_value;
};

// Each key's value as GetProfileString gives it, from one read of the file, and (when
// `problem` is given) what ProfileFileProblem would say of that same read.
std::vector<std::u16string> GetProfileStrings(const std::u16string& path,
                                              std::span<const ProfileKey> keys,
                                              std::size_t buffer_size,
                                              std::string* problem = nullptr);

// Why the file at `path` is no settings file to read or change: a directory, larger than
// 1 MiB, binary, unreadable (with the system's reason); empty when it is one or is missing.
// Both functions treat such a file as missing on read and refuse to change it.
std::string ProfileFileProblem(const std::u16string& path);

// Sets `key` in `section` to `value`, adding the section or the key when missing and
// creating the file when its folder exists. The file is replaced atomically. On false,
// `*error` (when given) says why.
bool WriteProfileString(const std::u16string& path, std::u16string_view section,
                        std::u16string_view key, std::u16string_view value,
                        std::string* error = nullptr);

}  // namespace tavrin::platform
