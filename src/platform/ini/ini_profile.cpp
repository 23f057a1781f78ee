// SPDX-License-Identifier: MIT
#include "platform/ini/ini_profile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/file/atomic_write.h"
#include "platform/text/utf.h"

namespace tavrin::platform {
namespace {

// A settings file is small; anything far larger is not one.
constexpr std::size_t kMaxIniBytes = 1 << 20;

constexpr std::string_view kBlanks = " \t\v\f";

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// One line of the file, without its line end.
struct Line {
  std::size_t begin = 0;  // offsets into the file's bytes
  std::size_t end = 0;
};

std::vector<Line> SplitLines(std::string_view bytes) {
  std::vector<Line> lines;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t nl = bytes.find('\n', pos);
    const std::size_t next = nl == std::string_view::npos ? bytes.size() : nl + 1;
    std::size_t end = nl == std::string_view::npos ? bytes.size() : nl;
    if (end > pos && bytes[end - 1] == '\r') --end;
    lines.push_back({pos, end});
    pos = next;
  }
  return lines;
}

// The section name of a "[name]" line.
std::optional<std::string_view> SectionName(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  const std::size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(line.substr(1, close - 1));
}

// Key and value of a "key=value" line; comments and other lines have none.
bool KeyValue(std::string_view line, std::string_view* key, std::string_view* value) {
  line = Trim(line);
  if (line.empty() || line.front() == ';' || line.front() == '[') return false;
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  *key = Trim(line.substr(0, eq));
  *value = Trim(line.substr(eq + 1));
  return true;
}

// A file saved as UTF-16 (little-endian, with its byte order mark), as the profile
// functions also read and write it, is worked on as UTF-8 text and written back as UTF-16.
constexpr std::string_view kUtf16Bom = "\xFF\xFE";

std::string Utf16ToUtf8(std::string_view bytes) {
  std::u16string text(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                    static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8);
  }
  return ToUtf8(text);
}

std::string Utf8ToUtf16(std::string_view utf8) {
  const std::u16string text = FromUtf8Lenient(utf8);
  std::string bytes(kUtf16Bom);
  bytes.reserve(bytes.size() + text.size() * 2);
  for (char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

// Whether UTF-8 text holds control characters no settings file has: the mark of a binary
// file. Tabs, line ends and the old end-of-file mark (0x1A) belong to text.
bool LooksBinary(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\v' && byte != '\f' &&
        byte != '\r' && byte != 0x1A)
      return true;
  }
  return false;
}

// The file's text as UTF-8, or nullopt with `*problem` saying why it is not a settings
// file (empty when it is missing); `utf16` tells whether it was stored as UTF-16.
std::optional<std::string> ReadFile(const std::u16string& path, std::string* problem,
                                    bool* utf16 = nullptr) {
  problem->clear();
  const std::string native = PathToNative(path);
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(native, ec);
  if (status.type() == std::filesystem::file_type::not_found) return std::nullopt;
  if (ec) {
    *problem = "cannot be examined (" + ec.message() + ")";
    return std::nullopt;
  }
  if (status.type() == std::filesystem::file_type::directory) {
    *problem = "is a directory, not a settings file";
    return std::nullopt;
  }
  if (status.type() != std::filesystem::file_type::regular) {
    *problem = "is not a regular file, not a settings file";
    return std::nullopt;
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(native.c_str(), "rb"),
                                                     &std::fclose);
  if (!in) {
    *problem = std::string("cannot be read (") + std::strerror(errno) + ")";
    return std::nullopt;
  }
  std::string bytes;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in.get())) > 0;) {
    bytes.append(buffer, got);
    if (bytes.size() > kMaxIniBytes) {
      *problem = "is larger than 1 MiB, not a settings file";
      return std::nullopt;
    }
  }
  if (std::ferror(in.get())) {
    *problem = std::string("cannot be read (") + std::strerror(errno) + ")";
    return std::nullopt;
  }
  const bool wide = std::string_view(bytes).substr(0, 2) == kUtf16Bom;
  if (utf16 != nullptr) *utf16 = wide;
  std::string text = wide ? Utf16ToUtf8(std::string_view(bytes).substr(2)) : std::move(bytes);
  if (LooksBinary(text)) {
    *problem = "holds binary data, not a settings file";
    return std::nullopt;
  }
  return text;
}

// A UTF-8 byte order mark is not part of the first line.
std::size_t ContentStart(std::string_view bytes) {
  return bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
}

// Where section `section` starts and its key `key` sits (npos when absent).
struct Location {
  std::size_t section_line = std::string_view::npos;
  std::size_t last_entry_line = std::string_view::npos;  // last non-blank line in it
  std::size_t key_line = std::string_view::npos;
  std::string_view value;
};

Location Find(std::string_view bytes, const std::vector<Line>& lines, std::string_view section,
              std::string_view key) {
  Location found;
  bool inside = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view text = bytes.substr(lines[i].begin, lines[i].end - lines[i].begin);
    if (auto name = SectionName(text)) {
      if (inside) break;  // only the first section of that name counts
      inside = SameName(*name, section);
      if (inside) found.section_line = found.last_entry_line = i;
      continue;
    }
    if (!inside) continue;
    if (!Trim(text).empty()) found.last_entry_line = i;
    std::string_view k, v;
    if (found.key_line == std::string_view::npos && KeyValue(text, &k, &v) && SameName(k, key)) {
      found.key_line = i;
      found.value = v;
    }
  }
  return found;
}

// Where a write of `path` goes: `path` itself, or, when it is a link to nothing, the file
// the link names, so that the link stays a link. That file is made only in a folder that
// is there and is the user's; otherwise false with the reason.
bool WriteTarget(const std::string& path, std::string* target, std::string* error) {
  *target = path;
  struct stat st {};
  // Up to the system's own bound on links followed in one path.
  for (int hops = 0; ::lstat(target->c_str(), &st) == 0 && S_ISLNK(st.st_mode); ++hops) {
    if (::stat(target->c_str(), &st) == 0) {  // a link to something: replaced through it
      *target = path;
      return true;
    }
    std::string named(PATH_MAX, '\0');
    const ssize_t n = ::readlink(target->c_str(), named.data(), named.size());
    if (hops == 40 || n <= 0 || static_cast<std::size_t>(n) >= named.size()) {
      const int code = n < 0 ? errno : hops == 40 ? ELOOP : ENAMETOOLONG;
      *error = "a link that cannot be followed: " + std::string(std::strerror(code));
      return false;
    }
    named.resize(static_cast<std::size_t>(n));
    const std::size_t slash = target->rfind('/');
    if (named.front() != '/' && slash != std::string::npos)
      named = target->substr(0, slash + 1) + named;
    *target = named;
  }
  if (*target == path) return true;
  const std::size_t slash = target->rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target->substr(0, slash + 1);
  const std::string shown = "a link to " + *target + ", whose folder ";
  const int missing = ::stat(folder.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (missing != 0) {
    *error = shown + "is not there: " + std::strerror(missing);
    return false;
  }
  if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    *error = shown + "is not the user's own: " + std::strerror(EACCES);
    return false;
  }
  return true;
}

}  // namespace

namespace {

// The value of `key` in `section` of the file's text, or `default_value`, cut to
// buffer_size - 1 characters.
std::u16string ValueIn(const std::optional<std::string>& bytes, std::string_view section8,
                       std::string_view key8, std::u16string_view default_value,
                       std::size_t buffer_size) {
  std::u16string result(default_value);
  if (bytes) {
    std::string_view content = std::string_view(*bytes).substr(ContentStart(*bytes));
    const Location at = Find(content, SplitLines(content), section8, key8);
    if (at.key_line != std::string_view::npos) {
      std::string_view value = at.value;
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
          value.back() == value.front())
        value = value.substr(1, value.size() - 2);
      result = FromUtf8Lenient(value);
    }
  }
  if (buffer_size == 0) return {};
  if (result.size() > buffer_size - 1) {
    std::size_t keep = buffer_size - 1;
    // Never half a surrogate pair.
    if (keep > 0 && result[keep - 1] >= 0xD800 && result[keep - 1] <= 0xDBFF) --keep;
    result.resize(keep);
  }
  return result;
}

}  // namespace

std::u16string GetProfileString(const std::u16string& path, std::u16string_view section,
                                std::u16string_view key, std::u16string_view default_value,
                                std::size_t buffer_size) {
  const ProfileKey one{section, key, default_value};
  return GetProfileStrings(path, std::span(&one, 1), buffer_size).front();
}

std::vector<std::u16string> GetProfileStrings(const std::u16string& path,
                                              std::span<const ProfileKey> keys,
                                              std::size_t buffer_size, std::string* problem) {
  std::string reason;
  const std::optional<std::string> bytes = ReadFile(path, &reason);
  std::vector<std::u16string> values;
  values.reserve(keys.size());
  for (const ProfileKey& key : keys)
    values.push_back(
        ValueIn(bytes, ToUtf8(key.section), ToUtf8(key.key), key.default_value, buffer_size));
  if (problem != nullptr) *problem = std::move(reason);
  return values;
}

std::string ProfileFileProblem(const std::u16string& path) {
  std::string problem;
  ReadFile(path, &problem);
  return problem;
}

bool WriteProfileString(const std::u16string& path, std::u16string_view section,
                        std::u16string_view key, std::u16string_view value, std::string* error) {
  bool utf16 = false;
  std::string problem;
  const std::optional<std::string> old = ReadFile(path, &problem, &utf16);
  // Only a missing file may start empty: one that is there but cannot be read (no read
  // permission, far too large, binary) would otherwise be replaced by this one line.
  if (!old && !problem.empty()) {
    if (error != nullptr) *error = problem;
    return false;
  }
  std::string bytes = old.value_or(std::string());
  const std::size_t start = ContentStart(bytes);
  std::string_view content = std::string_view(bytes).substr(start);
  const std::vector<Line> lines = SplitLines(content);
  const std::string section8 = ToUtf8(section), key8 = ToUtf8(key);
  const std::string entry = key8 + "=" + ToUtf8(value);
  // New lines follow the file's own line ends.
  const std::string eol = content.find("\r\n") != std::string_view::npos ? "\r\n"
                          : content.find('\n') != std::string_view::npos ? "\n"
                                                                         : "\n";
  const Location at = Find(content, lines, section8, key8);
  std::string out;
  if (at.key_line != std::string_view::npos) {
    const Line& line = lines[at.key_line];
    out = bytes.substr(0, start + line.begin) + entry + bytes.substr(start + line.end);
  } else if (at.section_line != std::string_view::npos) {
    const Line& line = lines[at.last_entry_line];
    std::size_t insert = start + line.end;
    std::string added = eol + entry;
    out = bytes.substr(0, insert) + added + bytes.substr(insert);
  } else {
    out = bytes;
    if (!content.empty() && content.back() != '\n') out += eol;
    out += "[" + section8 + "]" + eol + entry + eol;
  }
  if (old && out == *old) return true;  // already so: no need to touch the disk
  std::string target, reason;
  if (WriteTarget(PathToNative(path), &target, &reason) &&
      WriteFileAtomic(PathFromNative(target), utf16 ? Utf8ToUtf16(out) : out, &reason))
    return true;
  if (error != nullptr) *error = "cannot be written: " + reason;
  return false;
}

}  // namespace tavrin::platform
