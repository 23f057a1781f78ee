// SPDX-License-Identifier: MIT
#include "collada/loader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <utility>
#include <vector>

#include "collada/archive.h"
#include "collada/collada_reader.h"
#include "collada/document.h"
#include "collada/image_source.h"
#include "collada/kml.h"
#include "collada/limits.h"
#include "collada/sniff.h"
#include "platform/file/input_file.h"
#include "platform/file/path_names.h"
#include "platform/text/utf.h"
#include "platform/thread/parallel.h"

namespace tavrin::collada {
namespace {

using collada::ContentKind;

// Turns a file or a block of memory into a Model. Both entry points check the size, copy the bytes
// into a writable buffer with a terminator and pass it to LoadBytes, which picks the reader from
// the content: ReadCollada for a document, LoadArchive for an archive. LoadArchive in turn picks
// the models inside by way of the KML and sends each through LoadArchiveModel to the same
// ReadCollada. The caller's Model is assigned only once a load has succeeded, so a failed one
// leaves it as it was. Guarded turns exceptions from either entry point into a LoadResult.
constexpr const char* kBinarySkpMessage =
    "a binary SketchUp (.skp) file: this build reads SketchUp models exported as COLLADA "
    "(.dae) or KMZ";

// Only the name's letters are folded, and only ASCII ones, so the suffix must be given in lower
// case: "House.DAE" ends with ".dae", but nothing with a capital in the suffix can match.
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
  // The extra byte is for the terminator the callers write at [size]; it also makes a size of 0
  // valid. The memory starts uninitialised.
  explicit TextBuffer(std::size_t size)
      : owned_(std::make_unique_for_overwrite<char[]>(size + 1)) {}
  char* data() { return owned_.get(); }

 private:
  std::unique_ptr<char[]> owned_;
};

// Reads [0, size) of `file` into `out`. A large file is read in pieces side by side, so
// that the faulting-in and zeroing of the fresh buffer, which cost more than the copy itself,
// spread over the load's threads. False when the file ends early or cannot be read.
bool ReadWhole(const platform::InputFile& file, std::size_t size, char* out, unsigned threads) {
  constexpr std::size_t kPiece = std::size_t{4} << 20;
  const std::size_t pieces = (size + kPiece - 1) / kPiece;
  std::vector<char> ok(pieces, 0);
  platform::ParallelFor(pieces, std::min(threads, 8u), [&](std::size_t k) {
    const std::size_t at = k * kPiece, end = std::min(size, (k + 1) * kPiece);
    if (file.ReadAt(at, out + at, end - at) == end - at) ok[k] = 1;
  });
  return std::find(ok.begin(), ok.end(), 0) == ok.end();
}

// One .dae of the archive read into `model`. Aliases map image paths as the model writes
// them to targets relative to the .dae (as Google Earth writes them) or, failing that, to
// doc.kml.
LoadResult LoadArchiveModel(collada::Archive* archive, std::size_t entry,
                            const std::vector<std::pair<std::string, std::string>>& aliases,
                            std::string_view kml_folder, unsigned threads,
                            platform::Cancellation cancel, model::Model* model) {
  const auto& names = archive->Names();
  std::string dae;
  if (LoadResult read = archive->Read(entry, collada::kMaxEntryBytes, &dae);
      read.status != LoadStatus::kOk)
    return read;
  const ContentKind kind = collada::SniffContent(dae);
  if (kind == ContentKind::kBinarySkp) return {LoadStatus::kBinarySkp, kBinarySkpMessage};
  if (kind != ContentKind::kCollada)
    return {LoadStatus::kUnsupportedFormat,
            "the archive's model '" + names[entry] + "' is not a COLLADA document"};
  const std::string_view dae_folder = collada::ArchiveFolder(names[entry]);
  std::vector<std::pair<std::string, std::string>> targets;
  for (const auto& [source, target] : aliases)
    for (const std::string_view base : {dae_folder, kml_folder})
      if (auto joined = collada::JoinArchivePath(base, target); joined && archive->Find(*joined)) {
        targets.emplace_back(source, *joined);
        break;
      }
  collada::ArchiveImageSource images(archive, names[entry], std::move(targets));
  return collada::ReadCollada(dae.data(), dae.size(), &images, threads, model, cancel);
}

std::u16string GroupName(const collada::KmlModel& placemark, std::string_view entry) {
  if (!placemark.name.empty()) return collada::ToName(placemark.name.c_str());
  std::string_view file = entry.substr(entry.rfind('/') + 1);
  if (const auto dot = file.rfind('.'); dot != std::string_view::npos) file = file.substr(0, dot);
  return collada::ToName(std::string(file).c_str());
}

// The archive's placemark file: doc.kml, else the first .kml entry.
std::optional<std::size_t> FindKml(const collada::Archive& archive) {
  const auto& names = archive.Names();
  std::optional<std::size_t> kml = archive.Find("doc.kml");
  for (std::size_t i = 0; !kml && i < names.size(); ++i)
    if (EndsWithNoCase(names[i], ".kml")) kml = i;
  return kml;
}

using LinkedModels = std::vector<std::pair<std::size_t, const collada::KmlModel*>>;

// The placemarks whose model the archive holds, with the entry of each; a warning in
// `model` for each it does not hold.
LinkedModels LinkModels(const collada::Archive& archive,
                        const std::vector<collada::KmlModel>& placemarks,
                        const std::string& kml_folder, model::Model* model) {
  LinkedModels linked;
  for (const collada::KmlModel& placemark : placemarks) {
    if (placemark.href.empty()) continue;
    const auto path = collada::JoinArchivePath(kml_folder, placemark.href);
    if (const auto entry = path ? archive.Find(*path) : std::nullopt) {
      linked.emplace_back(*entry, &placemark);
    } else {
      model->warnings.push_back("doc.kml names the model '" + placemark.href +
                                "', which the archive does not hold; left out");
    }
  }
  return linked;
}

// A placemark's model: the archive's entry and how its image paths map. Placemarks with the
// same key place one model.
using ModelKey = std::pair<std::size_t, std::vector<std::pair<std::string, std::string>>>;

std::u16string EntryStem(std::string_view entry) { return GroupName(collada::KmlModel{}, entry); }

// Placed `uses` times, `part` adds to `placed`; a message naming the limit when the whole
// goes beyond what one model may place.
std::optional<std::string> OverBudget(const model::Model& part, std::size_t uses,
                                      std::string_view entry, collada::Expansion* placed) {
  const collada::Expansion one = collada::ExpansionOf(part);
  const auto add = [](std::uint64_t x, std::uint64_t y) {
    return x > UINT64_MAX - y ? UINT64_MAX : x + y;
  };
  const auto times = [uses](std::uint64_t n) {
    return uses && n > UINT64_MAX / uses ? UINT64_MAX : n * uses;
  };
  // Each placement adds its group and, when shared, its instance.
  placed->nodes = add(placed->nodes, times(add(one.nodes, 2)));
  placed->triangles = add(placed->triangles, times(one.triangles));
  if (placed->nodes <= collada::kMaxPlacedNodes &&
      placed->triangles <= collada::kMaxPlacedTriangles)
    return std::nullopt;
  return "the placemarks place more than " + std::to_string(collada::kMaxPlacedNodes) +
         " groups and instances or " + std::to_string(collada::kMaxPlacedTriangles) +
         " triangles, the most one model may hold placed (reached with " + std::to_string(uses) +
         " placements of '" + std::string(entry) + "')";
}

// Each placemark a group of the top level, placed around the first. A model that several
// placemarks name is read once and becomes one definition that each of their groups
// instances; a model named once is moved into its group whole.
LoadResult LoadCombined(collada::Archive* archive, const LinkedModels& linked,
                        const std::string& kml_folder, unsigned threads,
                        platform::Cancellation cancel, model::Model* model) {
  std::map<ModelKey, std::size_t> uses;
  for (const auto& [entry, placemark] : linked) ++uses[ModelKey(entry, placemark->aliases)];
  std::map<ModelKey, model::DefinitionIndex> shared;
  model::Model combined;
  collada::Expansion placed;
  for (const auto& [entry, placemark] : linked) {
    if (cancel.Requested()) return {LoadStatus::kInterrupted, platform::kInterruptedReason};
    const ModelKey key(entry, placemark->aliases);
    const std::string& name = archive->Names()[entry];
    const model::Transform placement = collada::PlacementOf(*linked.front().second, *placemark);
    if (const auto found = shared.find(key); found != shared.end()) {
      collada::PlaceDefinition(found->second, GroupName(*placemark, name), placement, &combined);
      continue;
    }
    model::Model part;
    if (LoadResult read = LoadArchiveModel(archive, entry, placemark->aliases, kml_folder, threads,
                                           cancel, &part);
        read.status != LoadStatus::kOk)
      return read;
    if (auto over = OverBudget(part, uses[key], name, &placed))
      return {LoadStatus::kLimitExceeded, std::move(*over)};
    if (combined.faces.empty() && combined.groups.empty()) {
      combined.units = part.units;
      combined.source = part.source;
      combined.source.file_triangles = combined.source.back_copy_triangles =
          combined.source.duplicate_triangles = 0;
      combined.warnings = std::move(model->warnings);
    }
    if (uses[key] == 1) {
      collada::AppendAsGroup(std::move(part), GroupName(*placemark, name), placement, &combined);
      continue;
    }
    const model::DefinitionIndex definition =
        collada::AppendAsDefinition(std::move(part), EntryStem(name), &combined);
    shared.emplace(key, definition);
    collada::PlaceDefinition(definition, GroupName(*placemark, name), placement, &combined);
  }
  combined.source.format = "kmz";
  *model = std::move(combined);
  return {};
}

LoadResult LoadArchive(const char* data, std::size_t size, unsigned threads,
                       platform::Cancellation cancel, model::Model* model) {
  collada::Archive archive;
  if (LoadResult opened = archive.Open(data, size); opened.status != LoadStatus::kOk) return opened;
  const auto& names = archive.Names();
  const std::optional<std::size_t> kml = FindKml(archive);
  std::vector<collada::KmlModel> placemarks;
  std::string kml_folder;
  if (kml) {
    std::string text;
    if (LoadResult read = archive.Read(*kml, collada::kMaxEntryBytes, &text);
        read.status != LoadStatus::kOk)
      return read;
    placemarks = collada::ReadKml(text, collada::kMaxKmlModels);
    kml_folder = std::string(collada::ArchiveFolder(names[*kml]));
  }
  const LinkedModels linked = LinkModels(archive, placemarks, kml_folder, model);
  if (linked.size() > 1) return LoadCombined(&archive, linked, kml_folder, threads, cancel, model);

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
  LoadResult result =
      LoadArchiveModel(&archive, *entry, aliases, kml_folder, threads, cancel, model);
  model->warnings.insert(model->warnings.begin(), warnings.begin(), warnings.end());
  model->source.format = kml ? "kmz" : "zip";
  return result;
}

LoadResult LoadBytes(char* data, std::size_t size, const std::u16string* folder, unsigned threads,
                     platform::Cancellation cancel, model::Model* out) {
  model::Model model;
  LoadResult result;
  switch (collada::SniffContent(std::string_view(data, size))) {
    case ContentKind::kBinarySkp:
      return {LoadStatus::kBinarySkp, kBinarySkpMessage};
    case ContentKind::kArchive:
      result = LoadArchive(data, size, threads, cancel, &model);
      break;
    case ContentKind::kCollada:
      if (folder) {
        collada::FolderImageSource images(*folder);
        result = collada::ReadCollada(data, size, &images, threads, &model, cancel);
      } else {
        result = collada::ReadCollada(data, size, nullptr, threads, &model, cancel);
      }
      break;
    case ContentKind::kUnknown:
      return {LoadStatus::kUnsupportedFormat, "neither a COLLADA document nor a KMZ/zip archive"};
  }
  if (result.status == LoadStatus::kOk) *out = std::move(model);
  return result;
}

// How much of a file tells what it holds.
constexpr std::size_t kSniffBytes = std::size_t{1} << 17;

// The kinds of content that are refused, told from the head of the file alone.
LoadResult RefusedContent(std::string_view head) {
  switch (collada::SniffContent(head)) {
    case ContentKind::kBinarySkp:
      return {LoadStatus::kBinarySkp, kBinarySkpMessage};
    case ContentKind::kUnknown:
      return {LoadStatus::kUnsupportedFormat, "neither a COLLADA document nor a KMZ/zip archive"};
    default:
      return {};
  }
}

LoadResult SniffHead(const platform::InputFile& file) {
  std::string head(kSniffBytes, '\0');
  head.resize(file.ReadAt(0, head.data(), head.size()));
  return RefusedContent(head);
}

// A large COLLADA document broken near its start, refused from its first bytes before the
// rest is read (a smaller one is read whole at once anyway).
LoadResult HeadXmlError(const platform::InputFile& file) {
  constexpr std::size_t kHead = std::size_t{4} << 20;
  if (file.Size() <= kHead) return {};
  std::string head(kHead, '\0');
  head.resize(file.ReadAt(0, head.data(), head.size()));
  if (collada::SniffContent(head) != ContentKind::kCollada) return {};
  return collada::FirstXmlError(head);
}

LoadResult Guarded(LoadResult (*body)(const void*, const void*, model::Model*), const void* a,
                   const void* b, model::Model* model) {
  try {
    return body(a, b, model);
  } catch (const std::bad_alloc&) {
    return {LoadStatus::kLimitExceeded, "the model does not fit in memory"};
  } catch (...) {
    return {LoadStatus::kParseError, "the model could not be read"};
  }
}

}  // namespace

LoadResult LoadModelFile(const std::u16string& model_path, model::Model* model, unsigned threads,
                         platform::Cancellation cancel) {
  struct Args {
    const std::u16string* path;
    unsigned threads;
    platform::Cancellation cancel;
  } call{&model_path, std::max(1u, threads), cancel};
  return Guarded(
      [](const void* a, const void*, model::Model* out) -> LoadResult {
        const Args& args = *static_cast<const Args*>(a);
        const std::u16string& path = *args.path;
        const std::string native = platform::PathToNative(path);
        // Only a regular file, opened without blocking: a FIFO is refused at once.
        std::string problem;
        platform::InputFile file;
        if (!file.Open(path, &problem))
          return {LoadStatus::kFileNotFound, "cannot open '" + native + "': " + problem};
        // What the file holds is judged from its first bytes before the rest is read; a
        // file no longer than those is read once for both.
        const bool small = file.Size() <= kSniffBytes;
        if (!small) {
          if (LoadResult refused = SniffHead(file); refused.status != LoadStatus::kOk)
            return refused;
          if (file.Size() > collada::kMaxFileBytes)
            return {LoadStatus::kLimitExceeded, "'" + native + "' is too large"};
          if (LoadResult early = HeadXmlError(file); early.status != LoadStatus::kOk) return early;
        }
        const std::size_t size = static_cast<std::size_t>(file.Size());
        TextBuffer buffer(size);
        if (!ReadWhole(file, size, buffer.data(), args.threads))
          return {LoadStatus::kFileNotFound, "cannot read '" + native + "'"};
        buffer.data()[size] = '\0';
        if (small) {
          if (LoadResult refused = RefusedContent(std::string_view(buffer.data(), size));
              refused.status != LoadStatus::kOk)
            return refused;
        }
        const std::u16string folder = platform::ParentPath(path);
        const std::u16string base = folder.empty() ? std::u16string(u".") : folder;
        return LoadBytes(buffer.data(), size, &base, args.threads, args.cancel, out);
      },
      &call, nullptr, model);
}

LoadResult LoadModelBuffer(const void* data, std::size_t byte_count, model::Model* model,
                           unsigned threads) {
  struct Args {
    std::size_t size;
    unsigned threads;
  } call{byte_count, std::max(1u, threads)};
  return Guarded(
      [](const void* bytes, const void* a, model::Model* out) -> LoadResult {
        const Args& args = *static_cast<const Args*>(a);
        const std::size_t size = args.size;
        if (!bytes && size) return {LoadStatus::kUnsupportedFormat, "no bytes to read"};
        if (size > collada::kMaxFileBytes)
          return {LoadStatus::kLimitExceeded, "the model is too large"};
        // In-place parsing writes into the text, so it works on a copy.
        TextBuffer buffer(size);
        if (size) std::memcpy(buffer.data(), bytes, size);
        buffer.data()[size] = '\0';
        return LoadBytes(buffer.data(), size, nullptr, args.threads, {}, out);
      },
      data, &call, model);
}

}  // namespace tavrin::collada
