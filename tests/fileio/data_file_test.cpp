// SPDX-License-Identifier: MIT
#include "fileio/data_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/text/narrow.h"
#include "tests/support/temp_dir.h"

namespace tavrin::fileio {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

std::string WriteString(const TempDir& dir, const std::u16string& text) {
  fileio::CDataFile file;
  EXPECT_TRUE(file.Open(dir.U16("s.bin"), fileio::CDataFile::Mode::kWriteTruncate));
  EXPECT_TRUE(file.Write(text));
  EXPECT_TRUE(file.Close());
  return ReadFileBytes(dir.path() / "s.bin");
}

// Reads one string from `bytes`; `value` keeps its old content on failure.
bool ReadString(const TempDir& dir, const std::string& bytes, std::u16string* value) {
  WriteFileBytes(dir.path() / "r.bin", bytes);
  fileio::CDataFile file;
  EXPECT_TRUE(file.Open(dir.U16("r.bin"), fileio::CDataFile::Mode::kRead));
  return file.Read(value);
}

TEST(DataFileString, EncodesReversedUnitsWithTerminator) {
  TempDir dir;
  struct Case {
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {u"abc", Bytes({1, 8, 0, 0, 0, 0x63, 0, 0x62, 0, 0x61, 0, 0, 0})},
      {u"", Bytes({1, 2, 0, 0, 0, 0, 0})},
      // A surrogate pair (U+1F600) is stored with its halves swapped.
      {u"x\U0001F600", Bytes({1, 8, 0, 0, 0, 0x00, 0xDE, 0x3D, 0xD8, 0x78, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WriteString(dir, c.text), c.bytes);
    std::u16string back = u"old";
    EXPECT_TRUE(ReadString(dir, c.bytes, &back));
    EXPECT_EQ(back, c.text);
    EXPECT_EQ(fileio::EncodedStringSize(c.text), c.bytes.size());
  }
}

TEST(DataFileString, WidePayloadStopsAtFirstZeroAndIgnoresOddByte) {
  TempDir dir;
  std::u16string value;
  // Units "c", 0, "z" then an odd byte: the text is the units before the 0, reversed.
  EXPECT_TRUE(ReadString(dir, Bytes({1, 7, 0, 0, 0, 0x63, 0, 0, 0, 0x7A, 0, 0x55}), &value));
  EXPECT_EQ(value, u"c");
  // No terminator at all: the whole payload.
  EXPECT_TRUE(ReadString(dir, Bytes({1, 4, 0, 0, 0, 0x62, 0, 0x61, 0}), &value));
  EXPECT_EQ(value, u"ab");
}

TEST(DataFileString, NarrowPayloadUsesTheCodePage) {
  TempDir dir;
  platform::SetNarrowCodePage("");
  ASSERT_EQ(platform::NarrowCodePage(), "CP1252");
  std::u16string value;
  EXPECT_TRUE(ReadString(dir, Bytes({0, 4, 0, 0, 0, 0x63, 0x62, 0x61, 0}), &value));
  EXPECT_EQ(value, u"abc");
  // Any flag other than 1 is the narrow form; bytes after the first 0 are ignored.
  EXPECT_TRUE(ReadString(dir, Bytes({7, 5, 0, 0, 0, 0xE9, 0x80, 0, 0x41, 0x42}), &value));
  EXPECT_EQ(value, u"\u20AC\u00E9");  // reversed: euro sign, then e acute
  // The five bytes CP1252 leaves unassigned read as the C1 controls of the same value.
  EXPECT_TRUE(ReadString(dir, Bytes({0, 3, 0, 0, 0, 0x61, 0x81, 0x62}), &value));
  EXPECT_EQ(value, u"b\u0081a");
  // The code page is a setting.
  platform::SetNarrowCodePage("ISO-8859-5");
  EXPECT_TRUE(ReadString(dir, Bytes({0, 1, 0, 0, 0, 0xB0}), &value));
  EXPECT_EQ(value, u"\u0410");
  // Bytes the code page cannot decode: the empty string, and still a successful read.
  platform::SetNarrowCodePage("ASCII");
  value = u"old";
  EXPECT_TRUE(ReadString(dir, Bytes({0, 2, 0, 0, 0, 0x41, 0x81}), &value));
  EXPECT_EQ(value, u"");
  platform::SetNarrowCodePage("");
}

TEST(DataFileString, CutStringFailsAndLeavesTargetUnchanged) {
  TempDir dir;
  const std::string cases[] = {
      "",                                        // no flag
      Bytes({1, 8, 0}),                          // cut length
      Bytes({1, 8, 0, 0, 0, 0x63, 0, 0x62}),     // payload shorter than promised
      Bytes({1, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0}),  // length far beyond the file
      Bytes({0, 0xFF, 0xFF, 0xFF, 0xFF, 0x41}),  // the same, narrow form
  };
  for (const std::string& bytes : cases) {
    std::u16string value = u"unchanged";
    EXPECT_FALSE(ReadString(dir, bytes, &value)) << bytes.size();
    EXPECT_EQ(value, u"unchanged");
  }
}

TEST(DataFile, FixedWidthValuesRoundTripAndShortReadsFail) {
  TempDir dir;
  {
    fileio::CDataFile file;
    ASSERT_TRUE(file.Open(dir.U16("v.bin"), fileio::CDataFile::Mode::kWriteTruncate));
    EXPECT_TRUE(file.Write(std::uint8_t{0xAB}));
    EXPECT_TRUE(file.Write(true));
    EXPECT_TRUE(file.Write(std::int32_t{-2}));
    EXPECT_TRUE(file.Write(std::uint32_t{0x01020304}));
    EXPECT_TRUE(file.Write(std::int64_t{-3}));
    EXPECT_TRUE(file.Write(1.5f));
    EXPECT_TRUE(file.Write(-2.25));
    EXPECT_TRUE(file.Close());
  }
  const std::string bytes = ReadFileBytes(dir.path() / "v.bin");
  ASSERT_EQ(bytes.size(), 1u + 1 + 4 + 4 + 8 + 4 + 8);
  EXPECT_EQ(bytes.substr(6, 4), Bytes({4, 3, 2, 1}));

  fileio::CDataFile file;
  ASSERT_TRUE(file.Open(dir.U16("v.bin"), fileio::CDataFile::Mode::kRead));
  std::uint8_t u8 = 0, flag = 0;
  std::int32_t i32 = 0;
  std::uint32_t u32 = 0;
  std::int64_t i64 = 0;
  float f32 = 0;
  double f64 = 0;
  EXPECT_TRUE(file.Read(&u8) && file.Read(&flag) && file.Read(&i32) && file.Read(&u32) &&
              file.Read(&i64) && file.Read(&f32) && file.Read(&f64));
  EXPECT_EQ(u8, 0xAB);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(i32, -2);
  EXPECT_EQ(u32, 0x01020304u);
  EXPECT_EQ(i64, -3);
  EXPECT_EQ(f32, 1.5f);
  EXPECT_EQ(f64, -2.25);
  // Four bytes left: an i64 read fails and leaves its target, a u32 read still succeeds.
  EXPECT_FALSE(file.Read(&i64));
  EXPECT_EQ(i64, -3);
  file.Seek(bytes.size() - 2);
  EXPECT_FALSE(file.Read(&u32));
  EXPECT_EQ(u32, 0x01020304u);
  EXPECT_FALSE(file.Read(&u8));  // nothing left
}

TEST(DataFile, PositionAndSeekBackBehaveAsIfUnbuffered) {
  TempDir dir;
  // Far more than one buffer, so the placeholder's bytes have reached the disk before
  // the writer seeks back to fill them in.
  const std::string big(3u << 20, 'x');
  std::uint64_t placeholder = 0, end = 0;
  {
    fileio::CDataFile file;
    ASSERT_TRUE(file.Open(dir.U16("p.bin"), fileio::CDataFile::Mode::kWriteTruncate));
    EXPECT_TRUE(file.Write(std::uint32_t{7}));
    placeholder = file.Position();
    EXPECT_EQ(placeholder, 4u);
    EXPECT_TRUE(file.Write(std::uint32_t{0}));
    EXPECT_TRUE(file.WriteBuffer(big.data(), static_cast<std::uint32_t>(big.size())));
    EXPECT_TRUE(file.Write(std::u16string(u"tail")));
    end = file.Position();
    EXPECT_EQ(end, 8 + big.size() + 15);
    EXPECT_EQ(file.GetSize(), end);
    ASSERT_TRUE(file.Seek(placeholder));
    EXPECT_EQ(file.Position(), placeholder);
    EXPECT_TRUE(file.Write(std::uint32_t{0xDEADBEEF}));
    EXPECT_EQ(file.GetSize(), end);  // overwriting does not grow the file
    EXPECT_TRUE(file.Close());
  }
  const std::string bytes = ReadFileBytes(dir.path() / "p.bin");
  ASSERT_EQ(bytes.size(), end);
  EXPECT_EQ(bytes.substr(4, 4), Bytes({0xEF, 0xBE, 0xAD, 0xDE}));
  EXPECT_EQ(bytes.substr(8, 16), std::string(16, 'x'));

  // Reading: positions count consumed bytes, and seeking back re-reads.
  fileio::CDataFile file;
  ASSERT_TRUE(file.Open(dir.U16("p.bin"), fileio::CDataFile::Mode::kRead));
  EXPECT_EQ(file.GetSize(), end);
  std::uint32_t value = 0;
  EXPECT_TRUE(file.Read(&value));
  EXPECT_EQ(file.Position(), 4u);
  ASSERT_TRUE(file.Seek(end - 15));
  std::u16string tail;
  EXPECT_TRUE(file.Read(&tail));
  EXPECT_EQ(tail, u"tail");
  EXPECT_EQ(file.Position(), end);
  ASSERT_TRUE(file.Seek(placeholder));
  EXPECT_TRUE(file.Read(&value));
  EXPECT_EQ(value, 0xDEADBEEFu);
  file.SeekToStart();
  EXPECT_TRUE(file.Read(&value));
  EXPECT_EQ(value, 7u);
}

TEST(DataFile, FailedWritesAreReportedAsFalse) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  {
    // Small writes wait in the buffer; the failure shows when they are flushed.
    fileio::CDataFile file;
    ASSERT_TRUE(file.Open(u"/dev/full", fileio::CDataFile::Mode::kWriteTruncate));
    EXPECT_TRUE(file.Write(std::uint32_t{1}));
    EXPECT_FALSE(file.Flush());
    EXPECT_FALSE(file.Write(std::uint32_t{2}));  // and every later write fails too
    EXPECT_FALSE(file.Close());
  }
  {
    // A write larger than the buffer fails by itself.
    fileio::CDataFile file;
    ASSERT_TRUE(file.Open(u"/dev/full", fileio::CDataFile::Mode::kWriteTruncate));
    const std::string big(3u << 20, 'x');
    EXPECT_FALSE(file.WriteBuffer(big.data(), static_cast<std::uint32_t>(big.size())));
    EXPECT_FALSE(file.Write(std::u16string(u"abc")));
  }
  // Writing to a file opened for reading, or to no file at all, fails.
  TempDir dir;
  WriteFileBytes(dir.path() / "r.bin", "abcd");
  fileio::CDataFile reading;
  ASSERT_TRUE(reading.Open(dir.U16("r.bin"), fileio::CDataFile::Mode::kRead));
  EXPECT_FALSE(reading.Write(std::uint32_t{1}));
  fileio::CDataFile closed;
  EXPECT_FALSE(closed.Write(std::uint32_t{1}));
  std::uint32_t value = 5;
  EXPECT_FALSE(closed.Read(&value));
  EXPECT_EQ(value, 5u);
}

TEST(DataFile, OpenReportsFailureAsResult) {
  TempDir dir;
  fileio::CDataFile file;
  EXPECT_FALSE(file.Open(dir.U16("missing/x.bin"), fileio::CDataFile::Mode::kWriteTruncate));
  EXPECT_FALSE(file.Open(dir.U16("missing.bin"), fileio::CDataFile::Mode::kRead));
  EXPECT_FALSE(file.Open(dir.U16(), fileio::CDataFile::Mode::kRead));  // a directory
  EXPECT_FALSE(file.IsOpen());
}

}  // namespace
}  // namespace tavrin::fileio

namespace tavrin::fileio {
namespace {

TEST(DataFile, ValuesStraddlingTheReadBufferComeBackWhole) {
  TempDir dir;
  // Several buffers' worth of strings of every length from 0 to 40 units, with an odd
  // byte between them, so that many of them cross a buffer boundary.
  std::vector<std::u16string> texts;
  for (int i = 0; i < 60000; ++i)
    texts.emplace_back(static_cast<std::size_t>(i % 41), u'a' + i % 26);
  {
    fileio::CDataFile file;
    ASSERT_TRUE(file.Open(dir.U16("many.bin"), fileio::CDataFile::Mode::kWriteTruncate));
    for (const auto& text : texts) ASSERT_TRUE(file.Write(text) && file.Write(std::uint8_t{7}));
    ASSERT_TRUE(file.Close());
  }
  fileio::CDataFile file;
  ASSERT_TRUE(file.Open(dir.U16("many.bin"), fileio::CDataFile::Mode::kRead));
  ASSERT_GT(file.GetSize(), 2u << 20);
  std::u16string value;
  std::uint8_t marker = 0;
  for (const auto& text : texts) {
    ASSERT_TRUE(file.Read(&value) && file.Read(&marker));
    ASSERT_EQ(value, text);
    ASSERT_EQ(marker, 7);
  }
  EXPECT_EQ(file.Remaining(), 0u);
}

}  // namespace
}  // namespace tavrin::fileio
