// SPDX-License-Identifier: MIT
#include "collada/image_source.h"

#include <algorithm>

#include "collada/image_prefetch.h"
#include "collada/limits.h"
#include "collada/loader.h"
#include "platform/file/folder_tree.h"
#include "platform/file/path_info.h"
#include "platform/file/path_names.h"
#include "platform/text/utf.h"

namespace tavrin::collada {
namespace {

// Finds the images a document names and reads them from a folder or an archive. The folder source
// tries the path as written, then looks for the bare file name in a scan of its roots, made at the
// first such search. What it takes must resolve to a place under a root and fit what is left of
// the model's byte share. The archive source tries the joined path, the aliases and then the file
// name. Both leave the choice among equal names to UniqueByName, and a note set by the last lookup
// tells when a file was taken by name alone.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return text;
}

// Either slash ends a folder, whatever the platform. A path that ends in a slash gives an empty
// name.
std::string BaseName(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// `*too_big` tells a file over `limit` bytes from one that is not there.
bool ReadFile(const std::u16string& path, std::string* bytes, std::uint64_t limit, bool* too_big,
              Prefetched* prefetched) {
  const platform::EntryInfo info = platform::Examine(path, true);
  if (info.kind != platform::EntryInfo::Kind::kFile) return false;
  const std::uint64_t size = info.size;
  if (size > limit) {
    *too_big = true;
    return false;
  }
  // Take refuses a file that was not read ahead, was already taken or has another size now. It is
  // then read here, so a second request for the same image goes to the disk.
  return (prefetched && prefetched->Take(path, size, bytes)) || ReadFileStart(path, size, bytes);
}

// The lower-case name of the file at `path`, as the search by name looks it up.
std::string LowerFileName(const std::u16string& path) {
  return Lower(platform::PathToNative(platform::FileNameOf(path)));
}

// The path with the separators the file system takes.
std::string ForwardSlashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// An escape counts only with two hex digits after it: "a%20b" gives "a b", while "100%" and "%zz"
// pass unchanged. The output is not decoded again, so "%2520" gives "%20".
std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// The scheme is matched in lower case only. "file:a.png" gives "a.png", and two slashes without a
// third are kept.
std::string StripFileScheme(std::string_view text) {
  if (text.substr(0, 5) != "file:") return std::string(text);
  text.remove_prefix(5);
  if (text.substr(0, 3) == "///") text.remove_prefix(2);  // file:///abs -> /abs
  return std::string(text);
}

// The result points into `where`, and callers subtract the start of that vector to get an index,
// so it must stay unchanged while the pointer is in use.
const std::string* UniqueByName(const std::string& path, const std::vector<std::string>& where,
                                bool complete, ImageProblem* problem) {
  const std::string name = BaseName(path);
  std::vector<const std::string*> exact, other_case;
  // Whatever is not spelled exactly alike counts as differing in case only, so `where` must
  // already hold matches by name. One "Wood.png" wins over "wood.png" when the document says
  // "Wood.png".
  for (const std::string& place : where)
    (BaseName(place) == name ? exact : other_case).push_back(&place);
  const std::vector<const std::string*>& named = exact.empty() ? other_case : exact;
  // A single match is proof of uniqueness only when the search saw everything.
  if (named.size() == 1 && complete) return named[0];
  problem->kind = ImageFailure::kNotFound;
  std::string& reason = problem->reason;
  reason = "image '" + path + "' not found";
  if (named.size() == 1) {
    reason += "; the search for '" + name + "' stopped before its end, so '" + *named[0] +
              "' may not be the only file of that name: not taken";
  } else if (named.size() > 1) {
    reason +=
        "; the file name is ambiguous: " + std::to_string(named.size()) + " files are named so (";
    // At most three names are listed; with five matches the text ends in an ellipsis after the
    // third.
    for (std::size_t i = 0; i < named.size() && i < 3; ++i)
      reason += (i ? ", '" : "'") + *named[i] + "'";
    reason += named.size() > 3 ? ", ...); none taken" : "); none taken";
  }
  return nullptr;
}

// The resolved folder has to be the first root, since UnderFirst and Shown rely on that place.
// When it does not resolve, roots_ stays empty and every path counts as outside.
FolderImageSource::FolderImageSource(std::u16string dae_folder) : folder_(std::move(dae_folder)) {
  const std::optional<std::u16string> own = platform::ResolvedPath(folder_);
  if (!own) return;
  roots_.push_back(*own);
  const std::string name = LowerFileName(*own);
  if (name == "meshes" || name == "model" || name == "models") {
    const std::vector<std::u16string> beside_own = platform::SubFolders(platform::ParentPath(*own));
    // The outer loop fixes the order of the roots, whatever order the folders are listed in. For a
    // document in "meshes", a sibling "Textures" becomes a root too.
    for (const char* beside : {"materials", "images", "textures"}) {
      for (const std::u16string& folder : beside_own) {
        if (LowerFileName(folder) != beside) continue;
        roots_.push_back(platform::ResolvedPath(folder).value_or(std::u16string()));
      }
    }
  }
}

namespace {

// Whether a resolved path lies under any of `roots`.
bool UnderAny(const std::optional<std::u16string>& real, const std::vector<std::u16string>& roots) {
  // A path that could not be resolved is under no root, so it is refused.
  if (!real) return false;
  for (const std::u16string& root : roots)
    if (platform::IsPathUnder(*real, root)) return true;
  return false;
}

// Whether a resolved path lies under the first of `roots`, the model's own folder.
bool UnderFirst(const std::optional<std::u16string>& real,
                const std::vector<std::u16string>& roots) {
  return real && !roots.empty() && platform::IsPathUnder(*real, roots[0]);
}

}  // namespace

bool FolderImageSource::InsideModel(const std::u16string& path) const {
  return UnderAny(platform::ResolvedPath(path), roots_);
}

// Defined here because destroying the owned Prefetched needs its complete type, which this source
// includes.
FolderImageSource::~FolderImageSource() = default;

std::u16string FolderImageSource::DirectPath(const std::string& native) const {
  return platform::JoinPath(folder_, platform::PathFromNative(native));
}

void FolderImageSource::Prefetch(const std::vector<std::string>& paths, unsigned threads) {
  std::vector<std::pair<std::u16string, std::uint64_t>> files;
  std::uint64_t total = 0;
  for (const std::string& path : paths) {
    const std::u16string direct = DirectPath(ForwardSlashes(path));
    const platform::EntryInfo info = platform::Examine(direct, true);
    // A path that names no file here may still be found by name, which is left to Read.
    if (info.kind != platform::EntryInfo::Kind::kFile) continue;
    const std::uint64_t size = info.size;
    // What Read would refuse, or count beyond the model's share, is left to it.
    if (size > kMaxImageBytes || size > kMaxFolderImageReadBytes - total || !InsideModel(direct))
      continue;
    total += size;
    files.emplace_back(direct, size);
  }
  // Read ahead on the load's threads besides this one, which parses meanwhile; with none
  // to spare, Read reads each file when it is asked for.
  const unsigned readers = std::min(std::max(threads, 1u) - 1, 8u);
  if (files.size() > 1 && readers > 0)
    prefetched_ = std::make_unique<Prefetched>(std::move(files), readers);
}

bool FolderImageSource::Read(const std::string& path, std::string* bytes, ImageProblem* problem) {
  last_note_.clear();
  const std::string native = ForwardSlashes(path);
  const std::u16string direct = DirectPath(native);
  // The smaller of the cap for one image and what is left of the model's share: with 900 MiB of
  // the 1 GiB read, 124 MiB. The inner min keeps the difference from wrapping.
  const std::uint64_t limit = std::min(
      kMaxImageBytes, kMaxFolderImageReadBytes - std::min(read_bytes_, kMaxFolderImageReadBytes));
  bool too_big = false;
  // Resolved once: the checks below and the shared-bytes key all use it.
  const bool exists = platform::Examine(direct, true).Exists();
  const std::optional<std::u16string> direct_real =
      exists ? platform::ResolvedPath(direct) : std::nullopt;
  // A file that exists but does not resolve counts as outside as well.
  const bool outside = exists && !UnderAny(direct_real, roots_);
  std::u16string taken = direct;
  bool found = !outside && ReadFile(direct, bytes, limit, &too_big, prefetched_.get());
  // Set beforehand because SearchByName returns without filling it when the path has no file name.
  ImageProblem search_problem{ImageFailure::kNotFound, "image '" + path + "' not found"};
  // An outside path is searched for too, as a file of that name may lie within the roots. One that
  // was too big is not, since the file named was there.
  if (!found && !too_big) {
    const auto by_name = SearchByName(native, &search_problem);
    found = by_name && InsideModel(*by_name) &&
            ReadFile(*by_name, bytes, limit, &too_big, prefetched_.get());
    if (found) {
      taken = *by_name;
      // Models saved under another name keep the image paths of the first name.
      last_note_ = "image '" + path + "' not found there; took '" + Shown(taken) +
                   "', the only file of that name in the model's folders";
    }
  }
  if (found) {
    read_bytes_ += bytes->size();
    const std::optional<std::u16string> real =
        taken == direct && direct_real ? direct_real : platform::ResolvedPath(taken);
    // This asks about the model's own folder only, so a file taken from a sibling root counts as
    // outside here.
    last_outside_ = !UnderFirst(real, roots_);
    last_taken_ = real.value_or(std::u16string());
    return true;
  }
  // The search may also have set too_big, so this comes first: a file that was found but refused
  // tells more than one not found.
  if (too_big) {
    *problem = {ImageFailure::kTooLarge,
                limit < kMaxImageBytes
                    ? "image '" + path + "' goes beyond the 1 GiB that one model's images may take"
                    : "image '" + path + "' is larger than 256 MiB"};
  } else if (outside) {
    *problem = {ImageFailure::kOutsideModel, "image '" + path +
                                                 "' lies outside the model's folders (" +
                                                 platform::PathToNative(direct) + "); not taken"};
  } else {
    *problem = std::move(search_problem);
  }
  return false;
}

bool FolderImageSource::ReadShared(const std::string& path, model::SharedBytes* bytes,
                                   ImageProblem* problem) {
  std::string read;
  if (!Read(path, &read, problem)) {
    *bytes = std::move(read);
    return false;
  }
  // Keyed by the resolved path, so two spellings of one file share a single buffer. The second is
  // still read and counted; its bytes are then dropped for the first's.
  auto [shared, fresh] = shared_.try_emplace(last_taken_);
  if (fresh) shared->second = std::move(read);
  *bytes = shared->second;
  return true;
}

bool FolderImageSource::Inside(const std::u16string& path) const {
  // Against the folder's real path: the files the search finds are named through it.
  return UnderFirst(platform::ResolvedPath(path), roots_);
}

// Relative to the model's own folder where such a path can be made, otherwise the path as given.
std::string FolderImageSource::Shown(const std::u16string& path) const {
  const std::u16string relative =
      roots_.empty() ? std::u16string() : platform::RelativePath(path, roots_[0]);
  return platform::PathToNative(relative.empty() ? path : relative);
}

std::optional<std::u16string> FolderImageSource::SearchByName(const std::string& path,
                                                              ImageProblem* problem) {
  const std::string file_name = BaseName(path);
  if (file_name.empty()) return std::nullopt;
  if (!scanned_) ScanFolders();
  // The index holds lower-case names, so this yields matches in any case; UniqueByName then
  // prefers the exact spelling.
  const auto [first, last] = by_name_.equal_range(Lower(file_name));
  std::vector<std::u16string> files;
  std::vector<std::string> shown;
  for (auto it = first; it != last; ++it) {
    files.push_back(it->second);
    shown.push_back(Shown(it->second));
  }
  const std::string* one = UniqueByName(path, shown, scan_complete_, problem);
  if (!one) return std::nullopt;
  // Both vectors were filled in step, so the position in shown is also the position in files.
  return files[static_cast<std::size_t>(one - shown.data())];
}

void FolderImageSource::ScanFolders() {
  scanned_ = true;
  // One allowance for all roots together: what the first uses up is missing for the next.
  int entries_left = kMaxSearchEntries;
  std::vector<std::u16string> files;
  // The .dae's own folder, then the folders beside it that exporters write. Links are
  // not followed: a link may lead anywhere, and a file reached through one is not the
  // model's own.
  for (const std::u16string& root : roots_) {
    // Once a listing stops early, the remaining roots are skipped. Files gathered so far are still
    // indexed, so that a failure can name them, but none is taken by name any more.
    if (!platform::ListFolderTree(root, kMaxSearchDepth, &entries_left, &files)) {
      scan_complete_ = false;
      break;
    }
  }
  for (std::u16string& file : files) {
    std::string name = LowerFileName(file);
    by_name_.emplace(std::move(name), std::move(file));
  }
}

ArchiveImageSource::ArchiveImageSource(Archive* archive, std::string dae_entry,
                                       std::vector<std::pair<std::string, std::string>> aliases)
    : archive_(archive), dae_folder_(ArchiveFolder(dae_entry)) {
  for (auto& [source, target] : aliases) aliases_.emplace(std::move(source), std::move(target));
}

std::optional<std::size_t> ArchiveImageSource::FindEntry(const std::string& path,
                                                         ImageProblem* problem) {
  last_note_.clear();
  std::optional<std::size_t> entry;
  if (const auto joined = JoinArchivePath(dae_folder_, path)) entry = archive_->Find(*joined);
  // Aliases are looked up by the path as the document writes it, not by the joined one, and only
  // when the joined path found nothing.
  if (const auto alias = aliases_.find(path); !entry && alias != aliases_.end())
    entry = archive_->Find(alias->second);
  if (entry) return entry;
  const std::vector<std::size_t> entries = archive_->FindFileName(BaseName(path));
  std::vector<std::string> names;
  for (const std::size_t e : entries) names.push_back(archive_->Names()[e]);
  // Passed as complete, since no entry limit cuts this lookup short.
  const std::string* one = UniqueByName(path, names, true, problem);
  if (!one) {
    // Added only when nothing matched; otherwise the reason already ends with the list of
    // candidates.
    if (names.empty()) problem->reason += " in the archive";
    return std::nullopt;
  }
  last_note_ = "image '" + path + "' not found there; took '" + *one +
               "', the only entry of that name in the archive";
  return entries[static_cast<std::size_t>(one - names.data())];
}

// Goes through the shared read and copies the result, so both ways find and refuse the same
// entries.
bool ArchiveImageSource::Read(const std::string& path, std::string* bytes, ImageProblem* problem) {
  model::SharedBytes shared;
  if (!ReadShared(path, &shared, problem)) return false;
  *bytes = shared.str();
  return true;
}

bool ArchiveImageSource::ReadShared(const std::string& path, model::SharedBytes* bytes,
                                    ImageProblem* problem) {
  const std::optional<std::size_t> entry = FindEntry(path, problem);
  if (!entry) return false;
  const LoadResult read = archive_->ReadShared(*entry, kMaxImageBytes, bytes);
  // Only a limit hit is reported as too large; every other failure becomes unreadable, with the
  // archive's own message kept.
  if (read.status != LoadStatus::kOk) {
    *problem = {read.status == LoadStatus::kLimitExceeded ? ImageFailure::kTooLarge
                                                          : ImageFailure::kUnreadable,
                read.message};
    return false;
  }
  return true;
}

}  // namespace tavrin::collada
