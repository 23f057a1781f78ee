// SPDX-License-Identifier: MIT
// The read-back and the index file of a conversion in one pass: the scene file just written
// is walked by the scene file parser and the index file receives, entry by entry, the bytes
// that WritePreFile writes for the tree that CSceneFileReader builds, with the GUIDs made in
// the same order. Only one NODE's faces are held at a time instead of the whole tree.
#pragma once

#include <string>

namespace tavrin {

enum class IndexStreamResult {
  kWritten,     // the index file is complete
  kNeedsTree,   // the scene file did not read whole: build the tree and write it instead
  kWriteFailed  // the index file could not be written
};

// What the walk of a scene file found, for a writer that checks the file it has written:
// the header's node count, the NODE records read, the bytes after the walk's end, and
// where the walk stopped early (empty when it did not).
struct ReadBackFacts {
  std::uint32_t header_nodes = 0;
  std::uint64_t nodes_read = 0;
  std::uint64_t bytes_left = 0;
  std::string failure;
};

struct IndexStreamTimes {
  double read_seconds = 0;   // parsing the scene file and shaping the entries
  double write_seconds = 0;  // writing the index file
};

IndexStreamResult StreamIndexFile(const std::u16string& scene_path,
                                  const std::u16string& index_path, IndexStreamTimes* times,
                                  ReadBackFacts* facts = nullptr);

}  // namespace tavrin
