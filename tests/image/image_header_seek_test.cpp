// SPDX-License-Identifier: MIT
// An image file's size is found from its header without reading the file: JPEG segments
// are seeked over, a TIFF directory is read where it points. Measured by the bytes the
// process reads (/proc/self/io), not by time.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "image/image.h"
#include "platform/text/utf.h"
#include "tests/support/bytes_read.h"
#include "tests/support/temp_dir.h"

namespace tavrin::image {
namespace {

namespace fs = std::filesystem;

using testing::BytesRead;

std::string Le16(std::uint16_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}
std::string Le32(std::uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

// A 3 x 2 grey TIFF whose pixels follow the header and whose one directory sits at
// `ifd_offset`, past a hole.
void WriteFarTiff(const fs::path& path, std::uint32_t ifd_offset) {
  std::string head = "II*";
  head.push_back('\0');
  head += Le32(ifd_offset) + std::string(6, '\x80');
  std::string ifd = Le16(8);
  auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
    ifd += Le16(tag) + Le16(type) + Le32(1) +
           (type == 3 ? Le16(static_cast<std::uint16_t>(value)) + Le16(0) : Le32(value));
  };
  entry(256, 3, 3);  // width
  entry(257, 3, 2);  // height
  entry(258, 3, 8);  // bits per sample
  entry(259, 3, 1);  // no compression
  entry(262, 3, 1);  // black is zero
  entry(273, 4, 8);  // strip offset
  entry(278, 3, 2);  // rows per strip
  entry(279, 4, 6);  // strip bytes
  ifd += Le32(0);
  testing::WriteFileBytes(path, head);
  fs::resize_file(path, ifd_offset);
  std::ofstream(path, std::ios::binary | std::ios::app) << ifd;
}

TEST(ImageHeaderSeek, SizesAreFoundWithoutReadingTheFile) {
  if (BytesRead() < 0) GTEST_SKIP() << "no /proc/self/io";
  testing::TempDir dir;
  // A JPEG behind 100 metadata segments of 64 KiB each: 6.5 MB before its frame header.
  Image grey;
  grey.width = 5;
  grey.height = 4;
  grey.pixels.assign(5 * 4 * 3, 90);
  std::string jpeg;
  ASSERT_TRUE(EncodeImage(grey, Format::kJpeg, &jpeg));
  std::string padded = jpeg.substr(0, 2);
  for (int i = 0; i < 100; ++i)
    padded += std::string("\xFF\xEF\xFF\xFF", 4) + std::string(65533, 'm');
  padded += jpeg.substr(2);
  testing::WriteFileBytes(dir.path() / "padded.jpg", padded);
  // A TIFF whose directory lies 1 GiB into the file.
  WriteFarTiff(dir.path() / "far.tif", std::uint32_t{1} << 30);

  const struct {
    const char* name;
    std::uint32_t width, height;
  } cases[] = {{"padded.jpg", 5, 4}, {"far.tif", 3, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const long long before = BytesRead();
    ImageInfo info;
    ASSERT_TRUE(ReadImageFileInfo(platform::PathFromNative((dir.path() / c.name).string()), &info));
    EXPECT_LT(BytesRead() - before, 1 << 20);
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
  }
}

TEST(ImageHeaderSeek, SparseFilesWithImageSignaturesAreNotReadWhole) {
  if (BytesRead() < 0) GTEST_SKIP() << "no /proc/self/io";
  testing::TempDir dir;
  const struct {
    const char* name;
    std::string signature;
  } cases[] = {{"hole.jpg", "\xFF\xD8\xFF"}, {"hole.tif", std::string("II*\0\x08\0\0\0", 8)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WriteFileBytes(dir.path() / c.name, c.signature);
    fs::resize_file(dir.path() / c.name, std::uintmax_t{2} << 30);
    const long long before = BytesRead();
    ImageInfo info;
    EXPECT_FALSE(
        ReadImageFileInfo(platform::PathFromNative((dir.path() / c.name).string()), &info));
    // At most the 16 MiB a JPEG header may take.
    EXPECT_LT(BytesRead() - before, 17 << 20);
  }
}

}  // namespace
}  // namespace tavrin::image
