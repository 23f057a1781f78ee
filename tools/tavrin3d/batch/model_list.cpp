// SPDX-License-Identifier: MIT
#include "tools/tavrin3d/batch/model_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>

#include "platform/file/line_reader.h"

namespace tavrin::tool::batch {
namespace {

// Takes "path<TAB>bytes" apart; the text after the last tab must be a number of bytes.
void TakeSize(Entry* entry) {
  // Splits at the last tab, so a name may hold tabs itself: "a<TAB>b<TAB>42" gives the model
  // "a<TAB>b" and 42 bytes. A line without a tab is all name and keeps has_bytes false.
  const std::size_t tab = entry->model.rfind('\t');
  if (tab == std::string::npos) return;
  const std::string size = entry->model.substr(tab + 1);
  entry->model.resize(tab);
  std::uint64_t bytes = 0;
  const auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), bytes);
  // from_chars stops at the first character that is no digit, so "12x" is caught by `end`, and a
  // number too big for 64 bits by `error`.
  if (size.empty() || error != std::errc() || end != size.data() + size.size()) {
    entry->problem = "the text after the tab is not a size in bytes";
    return;
  }
  entry->has_bytes = true;
  entry->bytes = bytes;
}

Entry EntryOf(std::string line, std::uint32_t number, bool too_long) {
  Entry entry;
  entry.line = number;
  entry.model = std::move(line);
  // A cut line could name some other file, so its text is dropped; the entry stays in the batch
  // and fails under its line number.
  if (too_long) {
    entry.problem = "the line is longer than " + std::to_string(kMaxLineBytes) + " bytes";
    entry.model.clear();
    return entry;
  }
  TakeSize(&entry);
  // Tested after the size is taken off, so a line of only "<TAB>42" counts as naming no file.
  if (entry.model.find('\0') != std::string::npos) {
    // The system would open the name up to the NUL: another file.
    entry.problem = "the line holds a NUL byte";
  } else if (entry.model.empty()) {
    entry.problem = "the line names no file";
  }
  return entry;
}

}  // namespace

std::string ListFolder(const std::string& list) {
  const std::size_t slash = list.rfind('/');
  return list == "-" || slash == std::string::npos ? std::string() : list.substr(0, slash + 1);
}

std::string PathOf(const Entry& entry, const std::string& list_folder) {
  if (entry.line == 0 || list_folder.empty() || entry.model.starts_with('/')) return entry.model;
  return list_folder + entry.model;
}

void ReadListLines(std::FILE* in, std::vector<Entry>* entries) {
  std::string line;
  platform::LineRead read;
  // Skipped lines are counted too, so `number` matches what an editor shows.
  for (std::uint32_t number = 1; platform::ReadLine(in, kMaxLineBytes, &line, &read); ++number) {
    const bool too_long = read.too_long;
    if (!too_long && line.ends_with('\r')) line.pop_back();
    // A list saved by an editor that marks UTF-8 text.
    if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    // Comes after the CR and the mark are gone, so a lone CR is blank and a marked first line can
    // still be a comment. A line too long is kept as a failure even if it starts with '#'.
    if (!too_long && (line.empty() || line.starts_with('#'))) continue;
    entries->push_back(EntryOf(std::move(line), number, too_long));
    // The moved-from string has no specified content, so it is reset before the next read.
    line = std::string();
  }
}

bool ReadModelList(const std::string& list, std::vector<Entry>* entries, std::string* reason) {
  if (list == "-") {
    ReadListLines(stdin, entries);
    if (std::ferror(stdin)) *reason = std::strerror(errno);
    return !std::ferror(stdin);
  }
  const int fd = ::open(list.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  // Opening a folder read-only succeeds, so it is refused here by its type, with EISDIR as no call
  // has failed to set errno.
  if (fd < 0 || ::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    *reason = std::strerror(fd < 0 || !S_ISDIR(info.st_mode) ? errno : EISDIR);
    if (fd >= 0) ::close(fd);
    return false;
  }
  // From here the stream owns `fd`, and fclose closes both.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(::fdopen(fd, "r"), &std::fclose);
  if (!in) {
    *reason = std::strerror(errno);
    ::close(fd);
    return false;
  }
  ReadListLines(in.get(), entries);
  // Entries read before the error stay in `*entries`, though the call returns false.
  if (std::ferror(in.get())) *reason = std::strerror(errno);
  return !std::ferror(in.get());
}

}  // namespace tavrin::tool::batch
