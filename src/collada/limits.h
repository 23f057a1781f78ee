// SPDX-License-Identifier: MIT
// The loader's limits on untrusted input, set once. Crossing one is kLimitExceeded.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrin::collada {

// A model file (or an archive) read into memory.
inline constexpr std::uint64_t kMaxFileBytes = std::uint64_t{2} << 30;
// One archive entry once inflated, and all entries read from one archive together.
inline constexpr std::uint64_t kMaxEntryBytes = std::uint64_t{512} << 20;
inline constexpr std::uint64_t kMaxArchiveReadBytes = std::uint64_t{1} << 30;
inline constexpr std::uint64_t kMaxArchiveEntries = 100000;
// One image file, and all image files read from a model's folders together (each file
// counts once, however many materials use it).
inline constexpr std::uint64_t kMaxImageBytes = std::uint64_t{256} << 20;
inline constexpr std::uint64_t kMaxFolderImageReadBytes = std::uint64_t{1} << 30;
// Nesting of nodes and instanced definitions together.
inline constexpr int kMaxNesting = 128;
// Entries visited when searching a model's folders for a moved image.
inline constexpr int kMaxSearchEntries = 20000;
inline constexpr int kMaxSearchDepth = 8;
inline constexpr std::size_t kMaxWarnings = 200;
// <Model> placemarks read from one doc.kml.
inline constexpr std::size_t kMaxKmlModels = 1000;
// What the placemarks of one KMZ place together, every placement of every model counted:
// the most the model API accepts from any model, so that a KMZ beyond it is refused before
// its next model is read rather than after all of them.
inline constexpr std::uint64_t kMaxPlacedNodes = std::uint64_t{1} << 22;
inline constexpr std::uint64_t kMaxPlacedTriangles = std::uint64_t{1} << 25;

}  // namespace tavrin::collada
