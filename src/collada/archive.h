// SPDX-License-Identifier: MIT
// A zip archive (KMZ or plain zip) read from memory with libzip, loaded with the first
// archive. Entries are inflated into memory with size limits; nothing is written to disk.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "collada/loader.h"

namespace tavrin::collada {

class Archive {
 public:
  Archive();
  ~Archive();
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  // `data` must outlive the archive.
  LoadResult Open(const void* data, std::size_t size);
  // Entry names as stored (UTF-8, '/' separated), directories left out.
  const std::vector<std::string>& Names() const { return names_; }
  // The entry of that exact name, else one that differs only in case.
  std::optional<std::size_t> Find(std::string_view name) const;
  // The entries whose file name (after the last '/') is `file_name`, case ignored, in
  // archive order.
  std::vector<std::size_t> FindFileName(std::string_view file_name) const;
  // Inflates an entry, refusing one larger than `max_bytes` or beyond the archive's total.
  LoadResult Read(std::size_t entry, std::uint64_t max_bytes, std::string* bytes);
  // As Read, but an entry read this way before gives the same bytes again: the documents
  // of one archive that use one image hold it once, and a conversion writes it once.
  LoadResult ReadShared(std::size_t entry, std::uint64_t max_bytes, model::SharedBytes* bytes);

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
  std::vector<std::string> names_;
  std::vector<std::uint64_t> indices_;                           // libzip index of names_[i]
  std::unordered_map<std::string, std::size_t> exact_, folded_;  // first entry
  std::unordered_map<std::string, std::vector<std::size_t>> file_names_;  // folded
  std::unordered_map<std::size_t, model::SharedBytes> shared_;            // by entry
  std::uint64_t read_total_ = 0;
  std::size_t size_ = 0;
};

// Joins `relative` to the folder `base` inside an archive ('/' separated), resolving "."
// and ".."; nullopt when the path climbs out of the archive.
std::optional<std::string> JoinArchivePath(std::string_view base, std::string_view relative);
// The folder part of an entry name ("" for the top).
std::string_view ArchiveFolder(std::string_view name);

}  // namespace tavrin::collada
