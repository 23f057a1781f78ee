// SPDX-License-Identifier: MIT
// Arbitrary bytes as a scene file, read into a tree and written as an index file: the
// index must hold exactly the bytes the tree calls for, and read back whole.
#include <cstdint>
#include <cstring>

#include "fileio/data_file.h"
#include "fuzz/fuzz_file.h"
#include "scene/index_file.h"
#include "scene/scene_file_reader.h"

namespace {

std::uint64_t StringSize(const std::u16string& text) { return 5 + (text.size() + 1) * 2; }

std::uint64_t PropertySize(const CNodeProperty& p) {
  std::uint64_t size = 16 + StringSize(p.Name) + StringSize(p.TypeName) + 4 + 4 + 4;
  for (const auto& value : p.Values) size += 4 + value.size();
  for (const CNodeProperty& child : p.Children) size += PropertySize(child);
  return size;
}

std::uint64_t NodeSize(const CSceneNode& node) {
  std::uint64_t size = StringSize(node.Name.empty() ? u"<Empty>" : node.Name) + 4 + 1 + 4 +
                       200 * node.RawRecords.size() + 4;
  for (const CMeshPart& part : node.Meshes) {
    size += 12 + 4 + 4;
    for (const auto& block : part.VertexBlocks) size += 4 + 64 * block.size();
    for (const auto& block : part.TriangleBlocks) size += 4 + 12 * block.size();
  }
  size += PropertySize(node.Property) + 4;
  for (const CSceneNode& child : node.Children) size += NodeSize(child);
  return size;
}

}  // namespace

extern "C" int TAVRIN3D_FUZZ_ENTRY(const std::uint8_t* data, std::size_t size) {
  static tavrin::fuzzing::MemoryFile scene("index_roundtrip_mod");
  static tavrin::fuzzing::MemoryFile index("index_roundtrip_pre");
  scene.Fill(data, size);
  CSceneNode root;
  {
    tavrin::scene::CSceneFileReader reader;
    if (!reader.ReadSceneFile(scene.path(), root)) return 0;
  }
  tavrin::fileio::CDataFile file;
  if (!tavrin::scene::WritePreFile(file, index.path(), root) || !file.Close()) __builtin_trap();
  if (index.Size() != 8 + NodeSize(root)) __builtin_trap();
  // The index reader takes back every byte the writer wrote.
  CSceneNode back;
  tavrin::scene::IndexFileReader check;
  if (!check.Read(index.path(), back) || check.Version() != tavrin::scene::kIndexVersion)
    __builtin_trap();
  return 0;
}
