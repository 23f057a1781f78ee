// SPDX-License-Identifier: MIT
// Arbitrary bytes as a scene file: reading must neither crash nor throw, and memory must
// stay proportional to the input.
#include <cstdint>

#include "Tavrin3DFileSketchup/read.h"
#include "fuzz/fuzz_file.h"
#include "scene/scene_file_reader.h"

extern "C" int TAVRIN3D_FUZZ_ENTRY(const std::uint8_t* data, std::size_t size) {
  static tavrin::fuzzing::MemoryFile file("scene_reader");
  file.Fill(data, size);
  {
    tavrin::CSceneFileReader reader;
    CSceneNode root;
    const bool ok = reader.ReadSceneFile(file.path(), root);
    // A result of true needs the whole header: at least 36 + 5 + 128 bytes.
    if (ok && size < 169) __builtin_trap();
    if (!ok && !reader.HasFailed()) __builtin_trap();
  }
  // The exported entry point reads the same file into a host's block.
  ReadSKPModFileParam param;
  param.Path = file.path();
  ReadSKPModFile(&param);
  return 0;
}
