// SPDX-License-Identifier: MIT
#include "tools/tavrin3d/gltf/gltf_buffer.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <vector>

#include "platform/text/utf.h"

namespace tavrin::tool::gltf {

// Collects a glTF export's binary data in a file and assembles .glb files around it. Append queues
// bytes in tail_ and FlushTail hands them to file_; the first write error is kept in error_ and
// reported by the next Flush, Commit or CopyTo. ReadBack reads the flushed part through a second
// stream, for Holds and CopyTo. WriteGlbFile gets the JSON from tinygltf, then writes header, JSON
// and copied buffer. Begin has to come before the first flush.
bool BufferFile::Begin(const std::u16string& path, std::string* error) {
  return file_.Begin(path, error);
}

std::uint64_t BufferFile::Append(const void* data, std::size_t size) {
  // The outer remainder turns 4 into 0 for an aligned size: at 10 bytes the padding is 2 and the
  // offset 12, at 12 it is 0.
  const std::size_t padding = static_cast<std::size_t>((4 - size_ % 4) % 4);
  tail_.append(padding, '\0');
  const std::uint64_t offset = size_ + padding;
  tail_.append(static_cast<const char*>(data), size);
  size_ = offset + size;
  if (tail_.size() >= kTail) FlushTail();
  return offset;
}

void BufferFile::FlushTail() {
  std::string reason;
  // After a failed write nothing more is written, and the tail is dropped all the same, so memory
  // stays bounded and the offsets keep counting.
  if (error_.empty() && !file_.Write(tail_, &reason)) error_ = reason;
  tail_.clear();
}

bool BufferFile::ReadBack(std::uint64_t offset, char* data, std::size_t size) {
  if (!error_.empty()) return false;
  if (!reader_.is_open()) reader_.open(platform::PathToNative(file_.TempPath()), std::ios::binary);
  // An earlier short read leaves end-of-file and failure flags that would make the seek and the
  // read fail.
  reader_.clear();
  reader_.seekg(static_cast<std::streamoff>(offset));
  reader_.read(data, static_cast<std::streamsize>(size));
  return reader_.gcount() == static_cast<std::streamsize>(size);
}

bool BufferFile::Holds(std::uint64_t offset, const void* data, std::size_t size) {
  if (offset + size > size_) return false;
  const auto* bytes = static_cast<const char*>(data);
  // Bytes before this position are in the file, the rest in tail_. With 100 bytes, 30 of them in
  // the tail, a range of 20 at 60 compares 10 from the file and 10 from the start of the tail.
  const std::uint64_t flushed = size_ - tail_.size();
  std::size_t done = 0;
  std::vector<char> piece;
  while (offset + done < flushed && done < size) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(flushed - offset - done, size - done));
    piece.resize(std::min<std::size_t>(n, std::size_t{1} << 20));
    if (!ReadBack(offset + done, piece.data(), piece.size()) ||
        std::memcmp(piece.data(), bytes + done, piece.size()) != 0)
      return false;
    done += piece.size();
  }
  const std::size_t in_tail = size - done;
  return in_tail == 0 ||
         std::memcmp(tail_.data() + (offset + done - flushed), bytes + done, in_tail) == 0;
}

bool BufferFile::Flush(std::string* error) {
  FlushTail();
  if (error_.empty()) return true;
  *error = error_;
  return false;
}

bool BufferFile::Commit(std::string* error) { return Flush(error) && file_.Commit(error); }

bool BufferFile::CopyTo(platform::FileReplacement& out, std::string* error) {
  // ReadBack sees the file alone, so the tail has to go out first.
  if (!Flush(error)) return false;
  std::vector<char> piece(std::size_t{1} << 20);
  for (std::uint64_t done = 0; done < size_;) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(size_ - done, piece.size()));
    if (!ReadBack(done, piece.data(), n)) {
      *error = "the buffer file cannot be read back";
      return false;
    }
    if (!out.Write(std::string_view(piece.data(), n), error)) return false;
    done += n;
  }
  return true;
}

int AddBufferView(tinygltf::Model& model, BufferFile& buffer, const void* data, std::size_t size,
                  int target) {
  tinygltf::BufferView view;
  view.buffer = 0;
  view.byteOffset = static_cast<std::size_t>(buffer.Append(data, size));
  view.byteLength = size;
  view.target = target;
  model.bufferViews.push_back(view);
  return static_cast<int>(model.bufferViews.size()) - 1;
}

namespace {

void PutU32(std::string* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The JSON tinygltf writes for a .glb of `model`, whose buffer is `size` bytes: made with
// the buffer left empty, then given its length.
bool GlbJson(tinygltf::Model& model, std::uint64_t size, std::string* json) {
  tinygltf::TinyGLTF writer;
  writer.SetImageWriter(nullptr, nullptr);  // images are in buffer views already
  std::ostringstream stream;
  if (!writer.WriteGltfSceneToStream(&model, stream, false, true)) return false;
  const std::string glb = stream.str();
  // 12 bytes of header and 8 of chunk head precede the JSON; the chunk's length is at offset 12.
  if (glb.size() < 20) return false;
  std::uint32_t length = 0;
  std::memcpy(&length, glb.data() + 12, 4);
  if (glb.size() < 20 + std::size_t{length}) return false;
  *json = glb.substr(20, length);
  while (!json->empty() && json->back() == ' ') json->pop_back();  // the chunk's padding
  if (model.buffers.empty()) return true;
  // Matches only the compact form of a single buffer with no other members; if the text is
  // different, the export fails here instead of carrying a wrong length.
  const std::string empty = "\"buffers\":[{\"byteLength\":0}]";
  const std::size_t at = json->find(empty);
  if (at == std::string::npos) return false;
  json->replace(at, empty.size(), "\"buffers\":[{\"byteLength\":" + std::to_string(size) + "}]");
  return true;
}

}  // namespace

// The layout tinygltf writes: header, the JSON chunk padded with spaces, the binary chunk
// padded with zeros (none for an empty buffer), each to 4 bytes.
bool WriteGlbFile(tinygltf::Model& model, BufferFile& buffer, const std::u16string& out,
                  std::string* error) {
  std::string json;
  if (!GlbJson(model, buffer.Size(), &json)) {
    *error = "the glTF writer failed";
    return false;
  }
  const std::size_t json_padding = (4 - json.size() % 4) % 4;
  json.append(json_padding, ' ');
  const std::uint64_t bin = model.buffers.empty() ? 0 : buffer.Size();
  const std::size_t bin_padding = static_cast<std::size_t>((4 - bin % 4) % 4);
  std::string head = "glTF";
  PutU32(&head, 2);
  // Counts padding too: 50 bytes of JSON and 10 of buffer give 12 + 8 + 52 + 8 + 10 + 2 = 92,
  // while the JSON still states a byteLength of 10.
  PutU32(&head,
         static_cast<std::uint32_t>(12 + 8 + json.size() + (bin ? 8 + bin + bin_padding : 0)));
  PutU32(&head, static_cast<std::uint32_t>(json.size()));
  PutU32(&head, 0x4E4F534A);  // "JSON"
  head += json;
  if (bin) {
    PutU32(&head, static_cast<std::uint32_t>(bin + bin_padding));
    PutU32(&head, 0x004E4942);  // "BIN\0"
  }
  platform::FileReplacement file;
  // Commit comes last and only if each step before it succeeded, so `out` is not replaced by a
  // partial file.
  return file.Begin(out, error) && file.Write(head, error) &&
         (bin == 0 ||
          (buffer.CopyTo(file, error) && file.Write(std::string(bin_padding, '\0'), error))) &&
         file.Commit(error);
}

}  // namespace tavrin::tool::gltf
