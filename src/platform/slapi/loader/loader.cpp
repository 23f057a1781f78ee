// SPDX-License-Identifier: MIT
#include "platform/slapi/loader/loader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <pugixml.hpp>

#include "platform/file/regular_file.h"
#include "platform/slapi/loader/archive.h"
#include "platform/slapi/loader/collada_reader.h"
#include "platform/slapi/loader/image_source.h"
#include "platform/slapi/loader/limits.h"
#include "platform/slapi/loader/sniff.h"
#include "platform/text/utf.h"

namespace tavrin::slapi {
namespace {

using loader::ContentKind;

// Loads a model from a file or from memory and picks the reader by content. Both entry points
// check the size limit, put the bytes in a writable, NUL-terminated TextBuffer and pass them to
// LoadBytes, which hands COLLADA text to ReadCollada and archives to LoadArchive. LoadArchive
// finds the COLLADA entry, through the KML link if there is one, and ends in the same ReadCollada.
// The work runs inside Guarded, which turns exceptions into a status, and the caller's model is
// assigned only after a load that ended in kOk.
constexpr const char* kBinarySkpMessage =
    "a binary SketchUp (.skp) file: this build reads SketchUp models exported as COLLADA "
    "(.dae) or KMZ";

// Only `name` is folded to lower case, so `suffix` must be given in lower case: "HOUSE.DAE"
// matches ".dae", but nothing in upper case matches ".DAE". Bytes outside A to Z are compared as
// they are.
bool EndsWithNoCase(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = name[name.size() - suffix.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != suffix[i]) return false;
  }
  return true;
}

// A writable copy of the model's bytes (in-place parsing writes into it). Large ones are
// mapped with transparent huge pages where the system offers them: a few faults instead of
// one per 4 KiB page.
class TextBuffer {
 public:
  // One byte more than asked for is reserved, so that callers can write a terminating NUL at
  // data()[size].
  explicit TextBuffer(std::size_t size) : size_(size + 1) {
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    // Below 8 MiB the heap is used. From there on the length is rounded up to whole 2 MiB pages: a
    // model of exactly 8 MiB needs 8 MiB + 1 byte with its NUL and maps 10 MiB.
    if (size_ >= 4 * kHuge) {
      mapped_ = (size_ + kHuge - 1) / kHuge * kHuge;
      void* map =
          ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (map != MAP_FAILED) {
        ::madvise(map, mapped_, MADV_HUGEPAGE);
        data_ = static_cast<char*>(map);
        return;
      }
      // A refused mapping falls back to the heap. Zero here keeps the destructor from unmapping
      // heap memory.
      mapped_ = 0;
    }
    // The bytes start uninitialised, which spares clearing memory that the caller overwrites
    // anyway.
    owned_ = std::make_unique_for_overwrite<char[]>(size_);
    data_ = owned_.get();
  }
  ~TextBuffer() {
    if (mapped_) ::munmap(data_, mapped_);
  }
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;
  char* data() { return data_; }

 private:
  std::size_t size_;
  // Length of the mapping, or 0 when `owned_` holds the memory; the destructor decides by it.
  std::size_t mapped_ = 0;
  std::unique_ptr<char[]> owned_;
  char* data_ = nullptr;
};

// doc.kml names the model (<Model><Link><href>) and maps image paths (<ResourceMap>).
struct KmlModel {
  std::string href;
  std::vector<std::pair<std::string, std::string>> aliases;  // source -> target
};

// Parsing in place modifies `text`, and the strings are copied into the result, so it does not
// depend on `text` afterwards. KML that does not parse gives an empty result, and LoadArchive then
// searches by file name.
KmlModel ReadKml(std::string& text) {
  KmlModel result;
  pugi::xml_document kml;
  if (!kml.load_buffer_inplace(text.data(), text.size(), pugi::parse_minimal | pugi::parse_escapes))
    return result;
  // With no Model element this is a null node. pugixml lets child lookups on it return null nodes
  // and empty strings, so href and aliases simply stay empty.
  const pugi::xml_node model =
      kml.find_node([](pugi::xml_node node) { return std::string_view(node.name()) == "Model"; });
  pugi::xml_node link = model.child("Link");
  if (!link) link = model.child("Url");
  result.href = loader::PercentDecode(link.child_value("href"));
  for (pugi::xml_node alias : model.child("ResourceMap").children("Alias"))
    result.aliases.emplace_back(alias.child_value("sourceHref"), alias.child_value("targetHref"));
  return result;
}

LoadResult LoadArchive(const char* data, std::size_t size, Model* model) {
  loader::Archive archive;
  if (LoadResult opened = archive.Open(data, size); opened.status != LoadStatus::kOk) return opened;
  const auto& names = archive.Names();
  // An entry named doc.kml wins; otherwise the first entry ending in .kml is taken. An archive
  // without any KML is still accepted.
  std::optional<std::size_t> kml = archive.Find("doc.kml");
  for (std::size_t i = 0; !kml && i < names.size(); ++i)
    if (EndsWithNoCase(names[i], ".kml")) kml = i;
  KmlModel links;
  if (kml) {
    std::string text;
    if (LoadResult read = archive.Read(*kml, loader::kMaxEntryBytes, &text);
        read.status != LoadStatus::kOk)
      return read;
    links = ReadKml(text);
  }
  std::optional<std::size_t> entry;
  // A non-empty href can only have come from ReadKml, so `kml` holds a value here and may be
  // dereferenced.
  if (!links.href.empty()) {
    const std::string_view kml_folder = loader::ArchiveFolder(names[*kml]);
    if (const auto path = loader::JoinArchivePath(kml_folder, links.href))
      entry = archive.Find(*path);
  }
  // Reached with no entry when the link is absent, cannot be joined to a path or names nothing in
  // the archive; the first .dae entry then stands in.
  for (std::size_t i = 0; !entry && i < names.size(); ++i)
    if (EndsWithNoCase(names[i], ".dae")) entry = i;
  if (!entry) return {LoadStatus::kUnsupportedFormat, "the archive holds no COLLADA model"};

  std::string dae;
  if (LoadResult read = archive.Read(*entry, loader::kMaxEntryBytes, &dae);
      read.status != LoadStatus::kOk)
    return read;
  // The entry was chosen by name or link, which says nothing about its bytes, so they are sniffed
  // again. An archive nested inside the archive is refused here as well.
  const ContentKind kind = loader::SniffContent(dae);
  if (kind == ContentKind::kBinarySkp) return {LoadStatus::kBinarySkp, kBinarySkpMessage};
  if (kind != ContentKind::kCollada)
    return {LoadStatus::kUnsupportedFormat,
            "the archive's model '" + names[*entry] + "' is not a COLLADA document"};
  // Aliases are relative to doc.kml; the resolver takes entry paths from the top.
  std::vector<std::pair<std::string, std::string>> aliases;
  const std::string kml_folder = kml ? std::string(loader::ArchiveFolder(names[*kml])) : "";
  // An alias whose target cannot be joined to a path is dropped, and the load goes on without it.
  for (auto& [source, target] : links.aliases)
    if (auto joined = loader::JoinArchivePath(kml_folder, target))
      aliases.emplace_back(source, *joined);
  loader::ArchiveImageSource images(&archive, names[*entry], std::move(aliases));
  LoadResult result = loader::ReadCollada(dae.data(), dae.size(), &images, model);
  // Set after ReadCollada, so this value stands whatever the reader stored there.
  model->source.format = kml ? "kmz" : "zip";
  return result;
}

// `data` must be writable, because the COLLADA reader gets it directly. `folder` is where a plain
// document's images are looked up; null means that there is none, as for a model from memory.
LoadResult LoadBytes(char* data, std::size_t size, const std::filesystem::path* folder,
                     Model* out) {
  // Filled locally, so that a load failing halfway leaves `*out` as it was.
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
  // Up to 128 KiB are examined. A shorter file ends the loop early, and the string is cut to what
  // arrived.
  std::string head(std::size_t{1} << 17, '\0');
  std::size_t got = 0;
  while (got < head.size()) {
    // pread leaves the file offset alone, so the later read() loop still starts at byte 0.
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
    // Archives and COLLADA text go on to the full read.
    default:
      return {};
  }
}

// `body` is a plain function pointer, so the lambdas passed in cannot capture; their inputs travel
// through `a` and `b`. These may point at the caller's locals because `body` finishes before
// Guarded returns.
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

}  // namespace

LoadResult LoadModelFile(const std::u16string& path, Model* model) {
  struct Args {
    const std::u16string* path;
  } args{&path};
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
        // Tested before the buffer is allocated, so an oversized file costs no more than its head.
        if (static_cast<std::uint64_t>(info.st_size) > loader::kMaxFileBytes) {
          ::close(fd);
          return {LoadStatus::kLimitExceeded, "'" + native + "' is too large"};
        }
        const std::size_t size = static_cast<std::size_t>(info.st_size);
        TextBuffer buffer(size);
        std::size_t done = 0;
        // read() may deliver less than asked, hence the loop. It takes at most the size fstat
        // reported: a file that has grown since is cut there, and one that has shrunk fails the
        // check below.
        while (done < size) {
          const ssize_t got = ::read(fd, buffer.data() + done, size - done);
          if (got <= 0) break;
          done += static_cast<std::size_t>(got);
        }
        ::close(fd);
        if (done != size) return {LoadStatus::kFileNotFound, "cannot read '" + native + "'"};
        buffer.data()[size] = '\0';
        const std::filesystem::path folder = std::filesystem::path(native).parent_path();
        // A bare name such as "house.dae" has an empty parent path; "." makes its images resolve
        // against the current directory.
        const std::filesystem::path base = folder.empty() ? std::filesystem::path(".") : folder;
        return LoadBytes(buffer.data(), size, &base, out);
      },
      &args, nullptr, model);
}

LoadResult LoadModelBuffer(const void* data, std::size_t size, Model* model) {
  return Guarded(
      [](const void* bytes, const void* length, Model* out) -> LoadResult {
        const std::size_t size = *static_cast<const std::size_t*>(length);
        // Null is accepted together with size 0; the empty text then goes through the same
        // sniffing as other input.
        if (!bytes && size) return {LoadStatus::kUnsupportedFormat, "no bytes to read"};
        if (size > loader::kMaxFileBytes)
          return {LoadStatus::kLimitExceeded, "the model is too large"};
        // In-place parsing writes into the text, so it works on a copy.
        TextBuffer buffer(size);
        // memcpy must not be given a null pointer even for zero bytes.
        if (size) std::memcpy(buffer.data(), bytes, size);
        buffer.data()[size] = '\0';
        return LoadBytes(buffer.data(), size, nullptr, out);
      },
      data, &size, model);
}

}  // namespace tavrin::slapi
