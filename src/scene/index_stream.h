// SPDX-License-Identifier: MIT
// The read-back and the index file of a conversion in one pass: the scene file just written
// is walked by the scene file parser and the index file receives, entry by entry, the bytes
// that WritePreFile writes for the tree that CSceneFileReader builds, with the GUIDs made in
// the same order. At most two NODEs' faces are held at a time (one read, one written) instead
// of the whole tree.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/file/file_growth.h"

namespace tavrin::scene {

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
  // Of those and of the time after them, the system's taking of the index file's bytes
  // (platform::BinaryFile::WriteSeconds).
  double system_write_seconds = 0;
};

// How the entries are written: on the walk's thread, or on one of their own while the walk
// reads on (same bytes; a conversion with one core to itself starts no thread).
enum class EntryThread { kWalks, kOwn };

IndexStreamResult StreamIndexFile(const std::u16string& scene_path,
                                  const std::u16string& index_path, IndexStreamTimes* times,
                                  ReadBackFacts* facts = nullptr,
                                  EntryThread entries = EntryThread::kWalks);

class IndexStreamer;

// The same in two halves, for a scene file still being written: Walk follows the writer
// (on a thread of its own; the file may not exist yet) and returns once `growth` is
// finished and the file is read; Finish, on the thread whose GUIDs the index file is to
// take (the one that made this object), gives the transform nodes their GUIDs in the order
// of the walk, where they come from a derived or a test source (random ones are taken as
// the walk goes), and closes the file. The header's node count in `facts` is the one the complete
// file holds.
class FollowingIndexStream {
 public:
  FollowingIndexStream(const std::u16string& index_path, ReadBackFacts* facts);
  ~FollowingIndexStream();
  FollowingIndexStream(const FollowingIndexStream&) = delete;
  FollowingIndexStream& operator=(const FollowingIndexStream&) = delete;

  void Walk(const std::u16string& scene_path, platform::FileGrowth& growth, EntryThread entries);
  IndexStreamResult Finish(IndexStreamTimes* times);

 private:
  std::unique_ptr<IndexStreamer> streamer_;
};

}  // namespace tavrin::scene
