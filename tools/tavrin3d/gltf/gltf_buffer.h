// SPDX-License-Identifier: MIT
// The one binary buffer of a glTF export, made as the meshes are: its bytes go to a file
// beside the output as they come, so that an export holds no more of its geometry than the
// mesh being made. A .gltf's buffer file is this file renamed into place; a .glb copies it
// into its binary chunk after the JSON.
#pragma once

#include <tiny_gltf.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "platform/file/atomic_write.h"

namespace tavrin::tool::gltf {

class BufferFile {
 public:
  // Makes the file beside `path`, which a .gltf's buffer takes by Commit; a .glb's is
  // removed when this is destroyed.
  bool Begin(const std::u16string& path, std::string* error);
  // Appends `size` bytes at the next 4-byte boundary (zeros between); their offset.
  std::uint64_t Append(const void* data, std::size_t size);
  // Whether the `size` bytes at `offset` are these (false when they cannot be read).
  bool Holds(std::uint64_t offset, const void* data, std::size_t size);
  std::uint64_t Size() const { return size_; }
  // Every byte handed to the file, or why not.
  bool Flush(std::string* error);
  bool Commit(std::string* error);
  // Appends every byte of the buffer to `out`.
  bool CopyTo(platform::FileReplacement& out, std::string* error);

 private:
  void FlushTail();
  bool ReadBack(std::uint64_t offset, char* data, std::size_t size);

  platform::FileReplacement file_;
  std::ifstream reader_;  // the file read back, opened when first needed
  std::string tail_;      // the bytes not handed to the file yet: from size_ - tail_.size() on
  std::uint64_t size_ = 0;
  std::string error_;  // the first failed write's reason
  static constexpr std::size_t kTail = std::size_t{4} << 20;
};

// Appends `size` bytes to the buffer as a new buffer view of the model.
int AddBufferView(tinygltf::Model& model, BufferFile& buffer, const void* data, std::size_t size,
                  int target);

// Writes `model` as a .glb at `out`: the JSON tinygltf makes of it (its buffer described
// by `buffer`), then `buffer`'s bytes as the binary chunk, through one replacement of `out`.
bool WriteGlbFile(tinygltf::Model& model, BufferFile& buffer, const std::u16string& out,
                  std::string* error);

}  // namespace tavrin::tool::gltf
