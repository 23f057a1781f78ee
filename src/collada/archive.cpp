// SPDX-License-Identifier: MIT
#include "collada/archive.h"

#include <algorithm>

#include "collada/limits.h"
#include "collada/zip_library.h"

namespace tavrin::collada {
namespace {

// Reads zip entries from a buffer in memory through a table of libzip calls. Open fills the name
// list and the lookups; the entry numbers that Find and FindFileName give are positions in names_
// and indices_, which grow together, and Read turns them back into libzip's index. Read inflates
// under a limit per entry and a running total, and ReadShared keeps its results for later callers.
// Open has to succeed before entries can be found or read. The path helpers at the end work on
// text alone.
std::string Folded(std::string_view text) {
  std::string folded(text);
  // Folds ASCII letters only; the bytes of other UTF-8 characters pass through unchanged.
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return folded;
}

std::string_view FileName(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Keeps the call table beside the archive, since the destructor needs z to discard zip. zip stays
// null until an open succeeds, and then z is not used.
struct Archive::Handle {
  const ZipCalls* z = nullptr;
  zip_t* zip = nullptr;
  ~Handle() {
    if (zip) z->discard(zip);
  }
};

Archive::Archive() : handle_(std::make_unique<Handle>()) {}
// Defined here because unique_ptr can delete Handle only where its type is complete.
Archive::~Archive() = default;

LoadResult Archive::Open(const void* data, std::size_t size) {
  size_ = size;
  std::string missing;
  const ZipCalls* z = handle_->z = LoadZipCalls(&missing);
  if (!z) return {LoadStatus::kUnsupportedFormat, "archives cannot be read here: " + missing};
  zip_error_t error;
  z->error_init(&error);
  // The 0 tells libzip not to free data, which stays the caller's.
  zip_source_t* source = z->source_buffer_create(data, size, 0, &error);
  if (!source) {
    z->error_fini(&error);
    return {LoadStatus::kParseError, "the archive cannot be read"};
  }
  handle_->zip = z->open_from_source(source, ZIP_RDONLY, &error);
  if (!handle_->zip) {
    // Only a successful open hands the source over to the archive; after a failure it must be
    // freed here.
    z->source_free(source);
    // libzip's own wording ("No such file" for a directory that lies about its entries)
    // reads oddly on its own; it follows as detail.
    std::string message = "damaged zip or KMZ archive (zip library: ";
    message += z->error_strerror(&error);
    message += ")";
    z->error_fini(&error);
    return {LoadStatus::kParseError, message};
  }
  z->error_fini(&error);
  const zip_int64_t count = z->get_num_entries(handle_->zip, 0);
  if (count < 0) return {LoadStatus::kParseError, "damaged archive directory"};
  if (static_cast<std::uint64_t>(count) > kMaxArchiveEntries)
    return {LoadStatus::kLimitExceeded, "the archive holds too many entries"};
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = z->get_name(handle_->zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (!name || !*name) continue;
    std::string entry = name;
    std::replace(entry.begin(), entry.end(), '\\', '/');
    // Tested after the backslashes are replaced, so a folder stored as 'a\' is dropped too.
    if (entry.back() == '/') continue;
    // Skipped entries make this fall behind i: with a folder at 0 and a file at 1, the file gets
    // index 0 and indices_[0] is 1.
    const std::size_t index = names_.size();
    // emplace leaves a present key alone, so the earlier of two equal names is found.
    exact_.emplace(entry, index);
    folded_.emplace(Folded(entry), index);
    file_names_[Folded(FileName(entry))].push_back(index);
    names_.push_back(std::move(entry));
    indices_.push_back(static_cast<std::uint64_t>(i));
  }
  return {};
}

std::optional<std::size_t> Archive::Find(std::string_view name) const {
  if (const auto it = exact_.find(std::string(name)); it != exact_.end()) return it->second;
  if (const auto it = folded_.find(Folded(name)); it != folded_.end()) return it->second;
  return std::nullopt;
}

std::vector<std::size_t> Archive::FindFileName(std::string_view file_name) const {
  if (file_name.empty()) return {};
  if (const auto it = file_names_.find(Folded(file_name)); it != file_names_.end())
    return it->second;
  return {};
}

LoadResult Archive::Read(std::size_t entry, std::uint64_t max_bytes, std::string* bytes) {
  if (entry >= names_.size()) return {LoadStatus::kParseError, "no such archive entry"};
  const std::string& name = names_[entry];
  const ZipCalls* z = handle_->z;
  zip_stat_t stat;
  z->stat_init(&stat);
  if (z->stat_index(handle_->zip, indices_[entry], 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
    return {LoadStatus::kParseError, "damaged archive entry '" + name + "'"};
  const std::uint64_t limit = std::min(max_bytes, kMaxEntryBytes);
  // Checked on the declared size, before anything is inflated.
  if (stat.size > limit || read_total_ + stat.size > kMaxArchiveReadBytes)
    return {LoadStatus::kLimitExceeded, "archive entry '" + name + "' is too large"};
  zip_file_t* file = z->fopen_index(handle_->zip, indices_[entry], 0);
  if (!file) return {LoadStatus::kParseError, "archive entry '" + name + "' cannot be opened"};
  // The directory's sizes are not trusted for allocation: inflating grows the buffer as
  // bytes arrive (deflate expands at most about 1032 to 1, so the archive bounds it too).
  bytes->clear();
  // An archive of 100 bytes reserves at most 1100 * 100 + 4096 = 114096 bytes, whatever size its
  // directory declares.
  bytes->reserve(std::min<std::uint64_t>(stat.size, std::uint64_t{1100} * size_ + 4096));
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  bool ok = true;
  // The length is checked at the start of each round, so the buffer passes the declared size by at
  // most one chunk of 1 MiB.
  while (true) {
    const std::size_t done = bytes->size();
    if (done > stat.size) {
      ok = false;  // inflates to more than the directory says
      break;
    }
    bytes->resize(done + kChunk);
    const zip_int64_t got = z->fread(file, bytes->data() + done, kChunk);
    if (got < 0) {
      ok = false;
      break;
    }
    // Trims the chunk to what arrived before the end test, so the last round, which reads 0 bytes,
    // leaves no padding.
    bytes->resize(done + static_cast<std::size_t>(got));
    if (got == 0) break;
  }
  z->fclose(file);
  // Catches an entry that ends early, which the loop lets through.
  if (ok && bytes->size() != stat.size) ok = false;
  // Added before the clear below, so damaged entries use up the archive's total too.
  read_total_ += bytes->size();
  if (!ok) {
    bytes->clear();
    return {LoadStatus::kParseError, "archive entry '" + name + "' is damaged"};
  }
  return {};
}

LoadResult Archive::ReadShared(std::size_t entry, std::uint64_t max_bytes,
                               model::SharedBytes* bytes) {
  if (const auto found = shared_.find(entry); found != shared_.end()) {
    // The first reader may have allowed more bytes than this caller, so the limit is tested again.
    // A hit adds nothing to read_total_.
    if (found->second.size() > max_bytes)
      return {LoadStatus::kLimitExceeded, "archive entry '" + names_[entry] + "' is too large"};
    *bytes = found->second;
    return {};
  }
  std::string read;
  const LoadResult result = Read(entry, max_bytes, &read);
  *bytes = std::move(read);
  // Failures are not kept, so a later call tries the entry again.
  if (result.status == LoadStatus::kOk) shared_.emplace(entry, *bytes);
  return result;
}

std::optional<std::string> JoinArchivePath(std::string_view base, std::string_view relative) {
  std::vector<std::string_view> parts;
  auto push = [&parts](std::string_view path) {
    std::size_t start = 0;
    // An empty path or a trailing slash yields one empty part, which is dropped below.
    while (start <= path.size()) {
      std::size_t end = path.find_first_of("/\\", start);
      if (end == std::string_view::npos) end = path.size();
      const std::string_view part = path.substr(start, end - start);
      if (part == "..") {
        if (parts.empty()) return false;
        parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      start = end + 1;
    }
    return true;
  };
  if (!relative.empty() && (relative[0] == '/' || relative[0] == '\\')) base = {};
  // The base goes first so that '..' in relative can remove its folders: 'a/b' with '../c.png'
  // gives 'a/c.png', while '' with '../c.png' gives nullopt.
  if (!push(base) || !push(relative)) return std::nullopt;
  std::string joined;
  for (const auto& part : parts) {
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return joined;
}

// The result is a view into name and must not outlive its text.
std::string_view ArchiveFolder(std::string_view name) {
  const auto slash = name.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : name.substr(0, slash);
}

}  // namespace tavrin::collada
