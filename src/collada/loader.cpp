// SPDX-License-Identifier: MIT
#include "collada/loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <pugixml.hpp>
#include <utility>
#include <vector>

#include "collada/archive.h"
#include "collada/collada_reader.h"
#include "collada/document.h"
#include "collada/image_source.h"
#include "collada/kml.h"
#include "collada/limits.h"
#include "collada/sniff.h"
#include "platform/file/regular_file.h"
#include "platform/text/utf.h"
#include "platform/thread/parallel.h"

namespace tavrin::slapi {
namespace {

using loader::ContentKind;

constexpr const char* kBinarySkpMessage =
    "a binary SketchUp (.skp) file: this build reads SketchUp models exported as COLLADA "
    "(.dae) or KMZ";

bool EndsWithNoCase(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = name[name.size() - suffix.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != suffix[i]) return false;
  }
  return true;
}

// A writable copy of the model's bytes (in-place parsing writes into it), in ordinary pages:
// huge pages fault in fewer times but, where the kernel has to compact or the host to back
// them first, their zeroing stalls for longer than the whole read takes otherwise.
class TextBuffer {
 public:
  explicit TextBuffer(std::size_t size)
      : owned_(std::make_unique_for_overwrite<char[]>(size + 1)) {}
  char* data() { return owned_.get(); }

 private:
  std::unique_ptr<char[]> owned_;
};

// Reads [0, size) of `fd` into `out`. A large file is read in pieces side by side, so that
// the faulting-in and zeroing of the fresh buffer, which cost more than the copy itself,
// spread over the loader's threads. False when the file ends early or cannot be read.
bool ReadWhole(int fd, std::size_t size, char* out) {
  constexpr std::size_t kPiece = std::size_t{4} << 20;
  const std::size_t pieces = (size + kPiece - 1) / kPiece;
  std::vector<char> ok(pieces, 0);
  platform::ParallelFor(pieces, std::min(LoaderThreads(), 8u), [&](std::size_t k) {
    const std::size_t end = std::min(size, (k + 1) * kPiece);
    std::size_t at = k * kPiece;
    while (at < end) {
      const ssize_t got = ::pread(fd, out + at, end - at, static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;
      at += static_cast<std::size_t>(got);
    }
    ok[k] = 1;
  });
  return std::find(ok.begin(), ok.end(), 0) == ok.end();
}

// One .dae of the archive read into `model`. Aliases map image paths as the model writes
// them to targets relative to the .dae (as Google Earth writes them) or, failing that, to
// doc.kml.
LoadResult LoadArchiveModel(loader::Archive* archive, std::size_t entry,
                            const std::vector<std::pair<std::string, std::string>>& aliases,
                            std::string_view kml_folder, Model* model) {
  const auto& names = archive->Names();
  std::string dae;
  if (LoadResult read = archive->Read(entry, loader::kMaxEntryBytes, &dae);
      read.status != LoadStatus::kOk)
    return read;
  const ContentKind kind = loader::SniffContent(dae);
  if (kind == ContentKind::kBinarySkp) return {LoadStatus::kBinarySkp, kBinarySkpMessage};
  if (kind != ContentKind::kCollada)
    return {LoadStatus::kUnsupportedFormat,
            "the archive's model '" + names[entry] + "' is not a COLLADA document"};
  const std::string_view dae_folder = loader::ArchiveFolder(names[entry]);
  std::vector<std::pair<std::string, std::string>> targets;
  for (const auto& [source, target] : aliases)
    for (const std::string_view base : {dae_folder, kml_folder})
      if (auto joined = loader::JoinArchivePath(base, target); joined && archive->Find(*joined)) {
        targets.emplace_back(source, *joined);
        break;
      }
  loader::ArchiveImageSource images(archive, names[entry], std::move(targets));
  return loader::ReadCollada(dae.data(), dae.size(), &images, model);
}

std::u16string GroupName(const loader::KmlModel& placemark, std::string_view entry) {
  if (!placemark.name.empty()) return loader::ToName(placemark.name.c_str());
  std::string_view file = entry.substr(entry.rfind('/') + 1);
  if (const auto dot = file.rfind('.'); dot != std::string_view::npos) file = file.substr(0, dot);
  return loader::ToName(std::string(file).c_str());
}

LoadResult LoadArchive(const char* data, std::size_t size, Model* model) {
  loader::Archive archive;
  if (LoadResult opened = archive.Open(data, size); opened.status != LoadStatus::kOk) return opened;
  const auto& names = archive.Names();
  std::optional<std::size_t> kml = archive.Find("doc.kml");
  for (std::size_t i = 0; !kml && i < names.size(); ++i)
    if (EndsWithNoCase(names[i], ".kml")) kml = i;
  std::vector<loader::KmlModel> placemarks;
  std::string kml_folder;
  if (kml) {
    std::string text;
    if (LoadResult read = archive.Read(*kml, loader::kMaxEntryBytes, &text);
        read.status != LoadStatus::kOk)
      return read;
    placemarks = loader::ReadKml(text, loader::kMaxKmlModels);
    kml_folder = std::string(loader::ArchiveFolder(names[*kml]));
  }
  // The placemarks whose model the archive holds.
  std::vector<std::pair<std::size_t, const loader::KmlModel*>> linked;
  for (const loader::KmlModel& placemark : placemarks) {
    if (placemark.href.empty()) continue;
    const auto path = loader::JoinArchivePath(kml_folder, placemark.href);
    if (const auto entry = path ? archive.Find(*path) : std::nullopt) {
      linked.emplace_back(*entry, &placemark);
    } else {
      model->warnings.push_back("doc.kml names the model '" + placemark.href +
                                "', which the archive does not hold; left out");
    }
  }

  if (linked.size() > 1) {
    // Each model a group of the top level, placed around the first.
    Model combined;
    for (const auto& [entry, placemark] : linked) {
      Model part;
      if (LoadResult read =
              LoadArchiveModel(&archive, entry, placemark->aliases, kml_folder, &part);
          read.status != LoadStatus::kOk)
        return read;
      if (combined.faces.empty() && combined.groups.empty()) {
        combined.units = part.units;
        combined.source = part.source;
        combined.source.file_triangles = combined.source.back_copy_triangles =
            combined.source.duplicate_triangles = 0;
        combined.warnings = std::move(model->warnings);
      }
      loader::AppendAsGroup(std::move(part), GroupName(*placemark, names[entry]),
                            loader::PlacementOf(*linked.front().second, *placemark), &combined);
    }
    combined.source.format = "kmz";
    *model = std::move(combined);
    return {};
  }

  std::optional<std::size_t> entry;
  std::vector<std::pair<std::string, std::string>> aliases;
  if (!linked.empty()) {
    entry = linked.front().first;
    aliases = linked.front().second->aliases;
  }
  std::size_t models = 0;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (EndsWithNoCase(names[i], ".dae")) {
      if (!entry) entry = i;
      ++models;
    }
  if (!entry) return {LoadStatus::kUnsupportedFormat, "the archive holds no COLLADA model"};
  std::vector<std::string> warnings = std::move(model->warnings);
  if (linked.empty() && models > 1)
    warnings.push_back("the archive holds " + std::to_string(models) +
                       " COLLADA models and no doc.kml naming one; '" + names[*entry] +
                       "' was read");
  LoadResult result = LoadArchiveModel(&archive, *entry, aliases, kml_folder, model);
  model->warnings.insert(model->warnings.begin(), warnings.begin(), warnings.end());
  model->source.format = kml ? "kmz" : "zip";
  return result;
}

LoadResult LoadBytes(char* data, std::size_t size, const std::filesystem::path* folder,
                     Model* out) {
  Model model;
  LoadResult result;
  switch (loader::SniffContent(std::string_view(data, size))) {
    case ContentKind::kBinarySkp:
      return {LoadStatus::kBinarySkp, kBinarySkpMessage};
    case ContentKind::kArchive:
      result = LoadArchive(data, size, &model);
      break;
    case ContentKind::kCollada:
      if (folder) {
        loader::FolderImageSource images(*folder);
        result = loader::ReadCollada(data, size, &images, &model);
      } else {
        result = loader::ReadCollada(data, size, nullptr, &model);
      }
      break;
    case ContentKind::kUnknown:
      return {LoadStatus::kUnsupportedFormat, "neither a COLLADA document nor a KMZ/zip archive"};
  }
  if (result.status == LoadStatus::kOk) *out = std::move(model);
  return result;
}

// The kinds of content that are refused, told from the head of the file alone.
LoadResult SniffHead(int fd) {
  std::string head(std::size_t{1} << 17, '\0');
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::pread(fd, head.data() + got, head.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  head.resize(got);
  switch (loader::SniffContent(head)) {
    case ContentKind::kBinarySkp:
      return {LoadStatus::kBinarySkp, kBinarySkpMessage};
    case ContentKind::kUnknown:
      return {LoadStatus::kUnsupportedFormat, "neither a COLLADA document nor a KMZ/zip archive"};
    default:
      return {};
  }
}

LoadResult Guarded(LoadResult (*body)(const void*, const void*, Model*), const void* a,
                   const void* b, Model* model) {
  try {
    return body(a, b, model);
  } catch (const std::bad_alloc&) {
    return {LoadStatus::kLimitExceeded, "the model does not fit in memory"};
  } catch (...) {
    return {LoadStatus::kParseError, "the model could not be read"};
  }
}

std::atomic<unsigned> g_threads{0};
thread_local unsigned t_threads = 0;

}  // namespace

void SetLoaderThreads(unsigned count) { g_threads.store(count, std::memory_order_relaxed); }
unsigned SetLoaderThreadsHere(unsigned count) { return std::exchange(t_threads, count); }

unsigned LoaderThreads() {
  if (t_threads != 0) return t_threads;
  const unsigned set = g_threads.load(std::memory_order_relaxed);
  return set != 0 ? set : platform::Cores();
}

LoadResult LoadModelFile(const std::u16string& model_path, Model* model) {
  struct Args {
    const std::u16string* path;
  } args{&model_path};
  return Guarded(
      [](const void* a, const void*, Model* out) -> LoadResult {
        const std::u16string& path = *static_cast<const Args*>(a)->path;
        const std::string native = platform::PathToNative(path);
        // Only a regular file, opened without blocking: a FIFO is refused at once.
        std::string problem;
        const int fd = platform::OpenRegularFile(native, &problem);
        if (fd < 0) return {LoadStatus::kFileNotFound, "cannot open '" + native + "': " + problem};
        struct stat info;
        if (::fstat(fd, &info) != 0) {
          ::close(fd);
          return {LoadStatus::kFileNotFound, "'" + native + "' is not a file"};
        }
        // What the file holds is judged from its first bytes before the rest is read.
        if (LoadResult refused = SniffHead(fd); refused.status != LoadStatus::kOk) {
          ::close(fd);
          return refused;
        }
        if (static_cast<std::uint64_t>(info.st_size) > loader::kMaxFileBytes) {
          ::close(fd);
          return {LoadStatus::kLimitExceeded, "'" + native + "' is too large"};
        }
        const std::size_t size = static_cast<std::size_t>(info.st_size);
        TextBuffer buffer(size);
        const bool read = ReadWhole(fd, size, buffer.data());
        ::close(fd);
        if (!read) return {LoadStatus::kFileNotFound, "cannot read '" + native + "'"};
        buffer.data()[size] = '\0';
        const std::filesystem::path folder = std::filesystem::path(native).parent_path();
        const std::filesystem::path base = folder.empty() ? std::filesystem::path(".") : folder;
        return LoadBytes(buffer.data(), size, &base, out);
      },
      &args, nullptr, model);
}

LoadResult LoadModelBuffer(const void* data, std::size_t byte_count, Model* model) {
  return Guarded(
      [](const void* bytes, const void* length, Model* out) -> LoadResult {
        const std::size_t size = *static_cast<const std::size_t*>(length);
        if (!bytes && size) return {LoadStatus::kUnsupportedFormat, "no bytes to read"};
        if (size > loader::kMaxFileBytes)
          return {LoadStatus::kLimitExceeded, "the model is too large"};
        // In-place parsing writes into the text, so it works on a copy.
        TextBuffer buffer(size);
        if (size) std::memcpy(buffer.data(), bytes, size);
        buffer.data()[size] = '\0';
        return LoadBytes(buffer.data(), size, nullptr, out);
      },
      data, &byte_count, model);
}

}  // namespace tavrin::slapi
