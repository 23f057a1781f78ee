// SPDX-License-Identifier: MIT
// A written file of many buffers, which go to the writer thread: every byte lands where
// its position said, placeholders filled in afterwards included, and a failure shows.
#include "platform/file/binary_file.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tavrin::platform {
namespace {

std::uint8_t ByteAt(std::uint64_t offset) { return static_cast<std::uint8_t>(offset * 7 % 251); }

TEST(BinaryFile, ManyBuffersLandInOrderWithPlaceholdersFilledLater) {
  testing::TempDir dir;
  BinaryFile file;
  ASSERT_TRUE(file.Open(dir.U16("big.bin"), BinaryFile::Mode::kWriteTruncate));
  // Pieces of every size up to one that spans several buffers; each fourth piece leaves a
  // 4-byte placeholder of zeros to be filled in at the end, as the scene writer does.
  std::string piece;
  std::vector<std::uint64_t> placeholders;
  std::uint64_t end = 0;
  for (std::size_t i = 0; end < (12u << 20); ++i) {
    const std::size_t size = i % 9 == 8 ? (3u << 20) + i : (i * 977) % 5000;
    piece.resize(size);
    for (std::size_t k = 0; k < size; ++k) piece[k] = static_cast<char>(ByteAt(end + k));
    if (i % 4 == 3 && size >= 4) {
      placeholders.push_back(end);
      piece.replace(0, 4, 4, '\0');
    }
    ASSERT_EQ(file.Position(), end);
    ASSERT_TRUE(file.WriteAll(piece.data(), piece.size()));
    end += size;
  }
  EXPECT_EQ(file.Length(), end);
  for (std::uint64_t at : placeholders) {
    ASSERT_TRUE(file.Seek(at));
    const std::uint8_t value[4] = {ByteAt(at), ByteAt(at + 1), ByteAt(at + 2), ByteAt(at + 3)};
    ASSERT_TRUE(file.WriteAll(value, 4));
  }
  ASSERT_TRUE(file.Seek(end));
  ASSERT_TRUE(file.WriteAll("!", 1));
  ASSERT_TRUE(file.Close());

  const std::string bytes = testing::ReadFileBytes(dir.path() / "big.bin");
  ASSERT_EQ(bytes.size(), end + 1);
  for (std::uint64_t k = 0; k < end; ++k) {
    ASSERT_EQ(static_cast<std::uint8_t>(bytes[k]), ByteAt(k)) << "at byte " << k;
  }
  EXPECT_EQ(bytes[end], '!');
}

TEST(BinaryFile, LastWrittenOnlyWhileTheBytesAreInTheBuffer) {
  testing::TempDir dir;
  BinaryFile file;
  ASSERT_TRUE(file.Open(dir.U16("w.bin"), BinaryFile::Mode::kWriteTruncate));
  const std::string head((1u << 20) - 2, 'h');  // two bytes short of a full buffer
  ASSERT_TRUE(file.WriteAll(head.data(), head.size()));
  ASSERT_NE(file.LastWritten(4), nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.LastWritten(4)), 4), "hhhh");
  // Ten bytes across the buffer's end: two of them left with the full buffer.
  ASSERT_TRUE(file.WriteAll("0123456789", 10));
  EXPECT_EQ(file.LastWritten(10), nullptr);
  ASSERT_NE(file.LastWritten(8), nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.LastWritten(8)), 8), "23456789");
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(file.LastWritten(1), nullptr);
  EXPECT_EQ(testing::ReadFileBytes(dir.path() / "w.bin"), head + "0123456789");
}

TEST(BinaryFile, FailedBufferWritesTurnIntoFalse) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  BinaryFile file;
  ASSERT_TRUE(file.Open(u"/dev/full", BinaryFile::Mode::kWriteTruncate));
  const std::string chunk(100000, 'x');
  bool failed = false;
  for (int i = 0; i < 100 && !failed; ++i) failed = !file.WriteAll(chunk.data(), chunk.size());
  EXPECT_TRUE(failed);  // within a few buffers of the first that failed
  EXPECT_FALSE(file.WriteAll("y", 1));
  EXPECT_FALSE(file.Close());
}

}  // namespace
}  // namespace tavrin::platform
