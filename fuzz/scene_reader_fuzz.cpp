// SPDX-License-Identifier: MIT
// Arbitrary bytes as a scene file: reading (and writing its index file in one pass) must
// neither crash nor throw, and memory must stay proportional to the input.
#include <cstdint>

#include "Tavrin3DFileSketchup/read.h"
#include "fuzz/fuzz_file.h"
#include "scene/index_stream.h"
#include "scene/scene_file_reader.h"

extern "C" int TAVRIN3D_FUZZ_ENTRY(const std::uint8_t* data, std::size_t size) {
  static tavrin::fuzzing::MemoryFile file("scene_reader");
  file.Fill(data, size);
  bool whole = false;
  {
    tavrin::scene::CSceneFileReader reader;
    CSceneNode root;
    const bool ok = reader.ReadSceneFile(file.path(), root);
    // A result of true needs the whole header: at least 36 + 5 + 128 bytes.
    if (ok && size < 169) __builtin_trap();
    if (!ok && !reader.HasFailed()) __builtin_trap();
    whole = ok && !reader.HasFailed();
  }
  // The one-pass index writer takes the records as the file holds them; a file the tree
  // reader reads whole, it writes whole, with its entries written on the walk's thread or
  // on one of their own (every other input).
  {
    static tavrin::fuzzing::MemoryFile index("scene_reader_index");
    tavrin::scene::IndexStreamTimes times;
    const auto entries =
        size % 2 ? tavrin::scene::EntryThread::kOwn : tavrin::scene::EntryThread::kWalks;
    const auto streamed =
        tavrin::scene::StreamIndexFile(file.path(), index.path(), &times, nullptr, entries);
    if (whole && streamed != tavrin::scene::IndexStreamResult::kWritten) __builtin_trap();
  }
  // The exported entry point reads the same file into a host's block.
  ReadSKPModFileParam param;
  param.Path = file.path();
  ReadSKPModFile(&param);
  return 0;
}
