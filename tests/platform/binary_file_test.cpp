// SPDX-License-Identifier: MIT
// A written file of many buffers, which go to the writer thread: every byte lands where
// its position said, placeholders filled in afterwards included, and a failure shows.
#include "platform/file/binary_file.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/temp_dir.h"

namespace tavrin::platform {
namespace {

std::uint8_t ByteAt(std::uint64_t offset) { return static_cast<std::uint8_t>(offset * 7 % 251); }

// Through the page cache only, and with the full buffers past the second MiB written
// around it (placeholders in them then filled in through the cache).
class BinaryFileWrites : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { SetDirectWritesFrom(2u << 20); }
  void TearDown() override { SetDirectWritesFrom(kDirectWritesFrom); }
};

INSTANTIATE_TEST_SUITE_P(Cache, BinaryFileWrites, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "Skipped" : "Used"; });

TEST_P(BinaryFileWrites, ManyBuffersLandInOrderWithPlaceholdersFilledLater) {
  testing::TempDir dir;
  BinaryFile file;
  ASSERT_TRUE(file.Open(dir.U16("big.bin"), BinaryFile::Mode::kWriteTruncate));
  if (GetParam()) file.SkipCacheWhenLarge();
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
  // Space reserved ahead of the writes and not used went back to the file system.
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "big.bin").c_str(), &st), 0);
  EXPECT_LE(static_cast<std::uint64_t>(st.st_blocks) * 512, end + (1u << 20));

  const std::string bytes = testing::ReadFileBytes(dir.path() / "big.bin");
  ASSERT_EQ(bytes.size(), end + 1);
  for (std::uint64_t k = 0; k < end; ++k) {
    ASSERT_EQ(static_cast<std::uint8_t>(bytes[k]), ByteAt(k)) << "at byte " << k;
  }
  EXPECT_EQ(bytes[end], '!');
}

// A file read while another thread creates and writes it: every byte arrives as written,
// a check for room beyond the bytes written so far waits for them (or for the end), and
// the end is where the writer stopped.
TEST(BinaryFile, GrowingFileReadsAsTheCompleteFile) {
  testing::TempDir dir;
  const std::u16string path = dir.U16("growing.bin");
  constexpr std::uint64_t kSize = (5u << 20) + 123;
  FileGrowth growth;
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // not there yet at first
    BinaryFile out;
    bool ok = out.CreateNew(path);
    std::string piece;
    for (std::uint64_t end = 0; ok && end < kSize;) {
      const std::uint64_t size = std::min<std::uint64_t>(kSize - end, 300000 + end % 7919);
      piece.resize(size);
      for (std::size_t k = 0; k < size; ++k) piece[k] = static_cast<char>(ByteAt(end + k));
      ok = out.WriteAll(piece.data(), piece.size()) && out.Flush();
      end += size;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(out.Close() && ok);
    growth.Finish();
  });

  BinaryFile in;
  ASSERT_TRUE(in.OpenGrowing(path, &growth));
  // Room that only the complete file has: waits until the writer got that far.
  EXPECT_TRUE(in.HasRoom(kSize));
  EXPECT_FALSE(in.HasRoom(kSize + 1));  // decided by the final size
  std::vector<std::uint8_t> chunk;
  std::uint64_t at = 0;
  for (std::size_t i = 0; at < kSize; ++i) {
    chunk.resize(1 + (i * 104729) % (3u << 20));
    const std::size_t got = in.ReadSome(chunk.data(), chunk.size());
    ASSERT_GT(got, 0u) << "at byte " << at;
    for (std::size_t k = 0; k < got; ++k) ASSERT_EQ(chunk[k], ByteAt(at + k)) << at + k;
    at += got;
  }
  writer.join();
  EXPECT_EQ(at, kSize);
  EXPECT_EQ(in.Remaining(), 0u);
  EXPECT_EQ(in.Length(), kSize);
  EXPECT_EQ(in.ReadSome(chunk.data(), 1), 0u);
}

TEST(BinaryFile, GrowingFileThatIsNeverWrittenDoesNotOpen) {
  testing::TempDir dir;
  FileGrowth growth;
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    growth.Finish();
  });
  BinaryFile in;
  EXPECT_FALSE(in.OpenGrowing(dir.U16("never.bin"), &growth));
  writer.join();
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

// The time the system took for a file's bytes counts the writer thread's writes too, and
// starts again with the next file.
TEST(BinaryFile, WriteSecondsCoverTheWriterThreadAndStartAgainAtOpen) {
  testing::TempDir dir;
  BinaryFile file;
  ASSERT_TRUE(file.Open(dir.U16("a.bin"), BinaryFile::Mode::kWriteTruncate));
  const std::string chunk(3u << 20, 'x');  // full buffers, handed to the writer thread
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(file.WriteAll(chunk.data(), chunk.size()));
  ASSERT_TRUE(file.Close());
  const double first = file.WriteSeconds();
  EXPECT_GT(first, 0);
  EXPECT_EQ(file.WriteSeconds(), first);  // kept after the close

  ASSERT_TRUE(file.Open(dir.U16("b.bin"), BinaryFile::Mode::kWriteTruncate));
  ASSERT_TRUE(file.WriteAll("y", 1));
  EXPECT_EQ(file.WriteSeconds(), 0);  // buffered, not written yet
  ASSERT_TRUE(file.Close());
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
