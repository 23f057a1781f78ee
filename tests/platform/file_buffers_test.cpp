// SPDX-License-Identifier: MIT
// A file read while it is written, its reader taking the bytes from the writer's buffers
// from some offset on and the rest from the file: the bytes arrive as first written (a later
// rewrite of earlier bytes reaches the file only), the file itself decides where it ends, a writer
// far ahead waits for the reader instead of holding the whole file, and a reader that stops never
// stalls the writer.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file/binary_file.h"
#include "platform/file/write_behind.h"
#include "tests/support/temp_dir.h"

namespace tavrin::platform {
namespace {

std::uint8_t ByteAt(std::uint64_t offset) { return static_cast<std::uint8_t>(offset * 13 % 241); }

// Writes `size` bytes of ByteAt in uneven pieces, flushing now and then, then rewrites
// bytes 8..11 with "MEND", as a writer fills in a count it knew only at the end.
bool WriteFile(BinaryFile& out, std::uint64_t size) {
  std::string piece;
  for (std::uint64_t end = 0, k = 0; end < size; ++k) {
    const std::uint64_t take = std::min<std::uint64_t>(size - end, 1 + (k * 7919) % 900000);
    piece.resize(take);
    for (std::size_t i = 0; i < take; ++i) piece[i] = static_cast<char>(ByteAt(end + i));
    if (!out.WriteAll(piece.data(), piece.size())) return false;
    if (k % 5 == 0 && !out.Flush()) return false;
    end += take;
  }
  return out.Seek(8) && out.WriteAll("MEND", 4) && out.Close();
}

// Writes the file on a thread of its own, its buffers handed to `growth`'s reader; `after`
// runs once the writer closed the file, before the growth is finished. Joins when it goes
// (declared before the reader, it outlives the reader's file).
class Writer {
 public:
  Writer(
      const std::u16string& path, FileGrowth& growth, std::uint64_t size,
      std::function<bool()> after = [] { return true; })
      : thread_([this, path, &growth, size, after] {
          BinaryFile out;
          if (out.CreateNew(path)) {
            out.HandBuffersTo(&growth);
            written_ = WriteFile(out, size);
          }
          written_ = after() && written_;
          growth.Finish();
        }) {}
  ~Writer() { Written(); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  bool Written() {
    if (thread_.joinable()) thread_.join();
    return written_;
  }

 private:
  bool written_ = false;
  std::thread thread_;  // last: starts once written_ exists
};

struct Case {
  std::uint64_t bytes;
  std::uint64_t from;  // where the buffers start going to the reader (and around the cache)
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.bytes << " bytes from " << c.from; }

class FileBuffers : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { SetDirectWritesFrom(GetParam().from); }
  void TearDown() override { SetDirectWritesFrom(kDirectWritesFrom); }
};

// Less than one buffer, less than the buffers held at once and far more, all handed over;
// handed over from the third MiB on; and none (the reader reads the file as it grows).
INSTANTIATE_TEST_SUITE_P(
    Sizes, FileBuffers,
    ::testing::Values(Case{5000, 0}, Case{(7u << 20) + 3, 0}, Case{(45u << 20) + 77, 0},
                      Case{(45u << 20) + 77, 2u << 20}, Case{(45u << 20) + 77, kDirectWritesFrom}),
    [](const auto& test) {
      return std::to_string(test.param.bytes) + "From" + std::to_string(test.param.from);
    });

TEST_P(FileBuffers, ReaderTakesTheBytesAsFirstWrittenAndTheFileDecidesTheEnd) {
  testing::TempDir dir;
  const std::u16string path = dir.U16("followed.bin");
  const std::uint64_t size = GetParam().bytes;
  FileGrowth growth;
  growth.AcceptBuffers();
  // Three bytes from somebody else after the writer closed: part of the file all the same.
  Writer writer(path, growth, size, [&] {
    const int fd = ::open((dir.path() / "followed.bin").c_str(), O_WRONLY | O_APPEND);
    const bool appended = fd >= 0 && ::write(fd, "XYZ", 3) == 3;
    if (fd >= 0) ::close(fd);
    return appended;
  });

  BinaryFile in;
  ASSERT_TRUE(in.OpenGrowing(path, &growth));
  std::vector<std::uint8_t> chunk;
  std::vector<std::uint8_t> got;
  for (std::size_t i = 0;; ++i) {
    chunk.resize(1 + (i * 104729) % (3u << 20));
    const std::size_t n = in.ReadSome(chunk.data(), chunk.size());
    if (n == 0) break;
    got.insert(got.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
  }
  ASSERT_TRUE(writer.Written());
  ASSERT_EQ(got.size(), size + 3);
  for (std::uint64_t k = 0; k < size; ++k) ASSERT_EQ(got[k], ByteAt(k)) << "at byte " << k;
  EXPECT_EQ(std::string(got.end() - 3, got.end()), "XYZ");
  EXPECT_EQ(in.Length(), size + 3);
  // Every byte handed over went through the buffers once.
  const std::uint64_t from = GetParam().from;
  const std::uint64_t held = growth.HeldEnd();
  EXPECT_TRUE(from == 0 ? held == size : from >= size ? held == 0 : held > from) << held;
  // The file itself holds the rewrite.
  char mended[4];
  ASSERT_TRUE(in.ReadFromFile(8, mended, 4));
  EXPECT_EQ(std::string(mended, 4), "MEND");
}

class FileBuffersFromTheStart : public ::testing::Test {
 protected:
  void SetUp() override { SetDirectWritesFrom(0); }
  void TearDown() override { SetDirectWritesFrom(kDirectWritesFrom); }
};

TEST_F(FileBuffersFromTheStart, ReaderThatStopsEarlyDoesNotStallTheWriter) {
  testing::TempDir dir;
  const std::u16string path = dir.U16("left.bin");
  constexpr std::uint64_t kSize = 40u << 20;  // more than the buffers held at once
  FileGrowth growth;
  growth.AcceptBuffers();
  Writer writer(path, growth, kSize);
  {
    BinaryFile in;
    ASSERT_TRUE(in.OpenGrowing(path, &growth));
    std::uint8_t first[64];
    ASSERT_EQ(in.ReadSome(first, sizeof first), sizeof first);
    EXPECT_EQ(first[20], ByteAt(20));
  }  // closed: the writer goes on alone
  EXPECT_TRUE(writer.Written());
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "left.bin"), kSize);
}

}  // namespace
}  // namespace tavrin::platform
