// SPDX-License-Identifier: MIT
#include "image/image_end.h"

#include <cstdint>
#include <cstring>

#include "image/image.h"
#include "platform/file/input_file.h"

namespace tavrin::image {
namespace {

std::uint32_t BigEndian32(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Chunks of length, type, data and CRC follow the 8-byte signature until IEND.
std::string PngEnd(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t pos = 8;
  while (bytes.size() - pos >= 12) {
    const std::uint64_t length = BigEndian32(data + pos);
    if (length > bytes.size() - pos - 12) break;
    if (std::memcmp(data + pos + 4, "IEND", 4) == 0) return {};
    pos += 12 + static_cast<std::size_t>(length);
  }
  return "the PNG data ends early: its last chunk (IEND) is missing";
}

// Past the entropy-coded data that follows `pos`: the next marker that is neither a
// stuffed 0xFF nor a restart (or fill bytes before a marker); bytes.size() when none is.
std::size_t SkipScan(std::string_view bytes, std::size_t pos) {
  for (;;) {
    const void* found = std::memchr(bytes.data() + pos, 0xFF, bytes.size() - pos);
    if (!found) return bytes.size();
    pos = static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
    if (pos + 1 >= bytes.size()) return bytes.size();
    const auto next = static_cast<unsigned char>(bytes[pos + 1]);
    if (next != 0x00 && next != 0xFF && (next < 0xD0 || next > 0xD7)) return pos;
    pos += 1;
  }
}

constexpr char kJpegCut[] = "the JPEG data ends early: its end marker (EOI) is missing";

// Segments with a length follow the start marker; a scan's data runs to the next marker.
// Only running out of bytes counts: bytes that are no marker are damage of another kind.
std::string JpegEnd(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t pos = 2;;) {
    if (bytes.size() - pos < 2) return kJpegCut;
    if (data[pos] != 0xFF) return {};
    const unsigned char marker = data[pos + 1];
    if (marker == 0xD9) return {};
    if (marker == 0xFF || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      pos += marker == 0xFF ? 1 : 2;  // a fill byte, or a marker without a length
      continue;
    }
    if (bytes.size() - pos < 4) return kJpegCut;
    const std::size_t length = std::size_t{data[pos + 2]} << 8 | data[pos + 3];
    if (length < 2) return {};
    if (length > bytes.size() - pos - 2) return kJpegCut;
    pos += 2 + length;
    if (marker == 0xDA) pos = SkipScan(bytes, pos);
  }
}

}  // namespace

std::string WhereImageFileEndsEarly(const std::u16string& path) {
  platform::InputFile file;
  std::string reason;
  // Read whole, as a decode of it would be; a file too large for that is not checked.
  if (!file.Open(path, &reason) || file.Size() > (std::uint64_t{1} << 30)) return {};
  std::string bytes(static_cast<std::size_t>(file.Size()), '\0');
  bytes.resize(file.ReadAt(0, bytes.data(), bytes.size()));
  return WhereImageEndsEarly(bytes);
}

std::string WhereImageEndsEarly(std::string_view bytes) {
  switch (SniffFormat(bytes.data(), bytes.size())) {
    case Format::kPng:
      return PngEnd(bytes);
    case Format::kJpeg:
      return JpegEnd(bytes);
    default:
      return {};
  }
}

}  // namespace tavrin::image
