// SPDX-License-Identifier: MIT
// Where a document's images come from: the folders around a .dae file, or the archive that
// holds it. Paths arrive as the document writes them, percent-decoded.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "collada/archive.h"

namespace tavrin::collada {

struct Prefetched;  // image_prefetch.h

// Why an image was not read.
enum class ImageFailure {
  kNone,
  kNotFound,      // no file (or entry) the path leads to, or several of its name
  kOutsideModel,  // it lies outside the model's folders, and is refused
  kTooLarge,      // beyond what one image, or one model's images together, may take
  kUnreadable,    // found, but its bytes cannot be read (a damaged archive entry)
};

// What a failed read leaves: its kind, for the code that decides on it, and the reason a
// warning shows.
struct ImageProblem {
  ImageFailure kind = ImageFailure::kNone;
  std::string reason;  // UTF-8, one line
};

class ImageSource {
 public:
  virtual ~ImageSource() = default;
  // The image's bytes; false when it cannot be found or read (`problem` says why).
  virtual bool Read(const std::string& path, std::string* bytes, ImageProblem* problem) = 0;
  // As Read; a source that knows which reads meet one file gives each of them the same
  // bytes object.
  virtual bool ReadShared(const std::string& path, model::SharedBytes* bytes,
                          ImageProblem* problem) {
    std::string read;
    const bool ok = Read(path, &read, problem);
    *bytes = std::move(read);
    return ok;
  }
  // Whether the last image read came from outside the model's own folder.
  virtual bool LastReadOutside() const { return false; }
  // What the document should be told of the last image read (empty: nothing), such as the
  // file taken for a path that does not lead to one.
  const std::string& LastReadNote() const { return last_note_; }
  // The images the document names, as it writes them, before any is asked for: a source
  // may start reading them on threads of the load's `threads` (the calling one among
  // them). Read decides as it would without this.
  virtual void Prefetch(const std::vector<std::string>& /*paths*/, unsigned /*threads*/) {}

 protected:
  std::string last_note_;
};

// Of the places a search by file name found (`where`, as shown), the one to take: only a
// single file of that exact name, else a single one of that name in another case. Null
// with `problem` set otherwise (kNotFound): none found, or several (ambiguous). `path` is the
// path the document asked for, `complete` false when the search stopped before the end.
const std::string* UniqueByName(const std::string& path, const std::vector<std::string>& where,
                                bool complete, ImageProblem* problem);

// Images come only from the model's own folders: the .dae's folder with everything below
// it and, for a .dae in "meshes/", "model/" or "models/" (as exporters lay them out), the
// "materials/", "images/" and "textures/" folders beside it. A path is taken relative to
// the .dae's folder, then a file of its name is searched for in those folders (exports
// whose textures were moved about). An image that lies anywhere else (an absolute path,
// "../" climbing out, a link leading out) is refused, and the problem names it. The search
// by name takes a file only when it is the one file of that name there, and follows no
// link (neither to a folder nor to a file).
class FolderImageSource final : public ImageSource {
 public:
  explicit FolderImageSource(std::u16string dae_folder);
  ~FolderImageSource() override;  // stops the reads begun by Prefetch
  FolderImageSource(const FolderImageSource&) = delete;
  FolderImageSource& operator=(const FolderImageSource&) = delete;
  bool Read(const std::string& path, std::string* bytes, ImageProblem* problem) override;
  bool LastReadOutside() const override { return last_outside_; }
  // Paths that lead to one file (written differently, or found by name) share its bytes.
  bool ReadShared(const std::string& path, model::SharedBytes* bytes,
                  ImageProblem* problem) override;
  // Files of the model's folders that the paths name directly are read side by side,
  // up to the bytes one model's images may take; Read takes such a file's bytes when the
  // file still has the size it had. (Reading one after another, each image of a few
  // megabytes cost the load milliseconds of fresh pages.)
  void Prefetch(const std::vector<std::string>& paths, unsigned threads) override;

 private:
  // Where a path (with forward slashes) names a file, before any search by name.
  std::u16string DirectPath(const std::string& native) const;

  // The one file that the search by name takes for `path`, or nullopt with `problem`.
  std::optional<std::u16string> SearchByName(const std::string& path, ImageProblem* problem);
  bool InsideModel(const std::u16string& path) const;
  // Inside the folder of the model's file itself (not one of the folders beside it).
  bool Inside(const std::u16string& path) const;
  // A file of the model's folders as a warning shows it: relative to the .dae's folder.
  std::string Shown(const std::u16string& path) const;
  // Lists every file of the model's folders by its lower-case name, once.
  void ScanFolders();

  std::u16string folder_;
  std::vector<std::u16string> roots_;  // the model's folders, links resolved
  std::uint64_t read_bytes_ = 0;       // against kMaxFolderImageReadBytes
  bool last_outside_ = false;
  std::u16string last_taken_;                                      // the real path of the last read
  std::unordered_map<std::u16string, model::SharedBytes> shared_;  // by real path
  bool scanned_ = false;
  bool scan_complete_ = true;  // false when the scan stopped at kMaxSearchEntries
  std::multimap<std::string, std::u16string> by_name_;  // by lower-case file name
  std::unique_ptr<Prefetched> prefetched_;
};

// Inside an archive: relative to the .dae's entry, through doc.kml's resource map, then by
// file name anywhere in the archive (only when one entry has that name).
class ArchiveImageSource final : public ImageSource {
 public:
  // `aliases` maps a path as the model writes it to an entry path from the archive's top.
  ArchiveImageSource(Archive* archive, std::string dae_entry,
                     std::vector<std::pair<std::string, std::string>> aliases);
  bool Read(const std::string& path, std::string* bytes, ImageProblem* problem) override;
  // Documents of one archive that use one entry share its bytes.
  bool ReadShared(const std::string& path, model::SharedBytes* bytes,
                  ImageProblem* problem) override;

 private:
  // The entry an image path leads to; nullopt with `problem` set when none.
  std::optional<std::size_t> FindEntry(const std::string& path, ImageProblem* problem);

  Archive* archive_;
  std::string dae_folder_;
  std::unordered_map<std::string, std::string> aliases_;  // the first of each source
};

// Reads "%20"-style escapes; malformed ones stay as written.
std::string PercentDecode(std::string_view text);
// "file:///x/y" and "file:x" become plain paths; other text is left as it is.
std::string StripFileScheme(std::string_view text);

}  // namespace tavrin::collada
