// SPDX-License-Identifier: MIT
// Records appended whole, by several processes at once, to a file that is never truncated.
#include "platform/file/append_file.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

namespace tavrin::platform {
namespace {

// Record `j` of writer `i`: its own length, so that a torn or interleaved record shows.
std::string Record(int i, int j) {
  // The two numbers let the reader rebuild the whole record for comparison. Record(1, 2) is "1 2
  // ", then 1074 times 'b' and a newline, 1079 bytes; the body holds no newline, so one record is
  // one line.
  const std::string head = std::to_string(i) + " " + std::to_string(j) + " ";
  return head + std::string(static_cast<std::size_t>(1000 + 37 * j), static_cast<char>('a' + i)) +
         "\n";
}

TEST(AppendFile, RecordsOfSeveralProcessesStayWhole) {
  testing::TempDir dir;
  // This line is there before any writer opens the file, so losing it would show that an open
  // truncated.
  testing::WriteFileBytes(dir.path() / "r.jsonl", "kept\n");
  constexpr int kWriters = 4, kRecords = 200;
  for (int i = 0; i < kWriters; ++i) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child opens the file itself, so the writers share no descriptor. It reports through its
    // exit status, because a test failure recorded in its own memory would not reach the parent.
    if (child == 0) {
      AppendFile file;
      std::string error;
      bool ok = file.Open(dir.U16("r.jsonl"), &error);
      for (int j = 0; ok && j < kRecords; ++j) ok = file.Append(Record(i, j), &error);
      ::_exit(ok ? 0 : 1);
    }
  }
  // Each wait collects whichever child ends next; the file is read after the last, when no writer
  // can still be adding to it.
  for (int i = 0; i < kWriters; ++i) {
    int status = 0;
    ::wait(&status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::istringstream lines(testing::ReadFileBytes(dir.path() / "r.jsonl"));
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "kept");
  std::set<std::string> seen;
  while (std::getline(lines, line)) {
    // A line that does not start with two numbers leaves j at -1 and fails the range check: for
    // "abc" the first read sets i to 0 and the second changes nothing.
    int i = -1, j = -1;
    std::istringstream(line) >> i >> j;
    ASSERT_TRUE(i >= 0 && i < kWriters && j >= 0 && j < kRecords) << line.substr(0, 40);
    EXPECT_EQ(line + "\n", Record(i, j));
    seen.insert(line);
  }
  // Each line equalled a valid record, so 4 * 200 = 800 different ones mean that none was lost.
  EXPECT_EQ(seen.size(), std::size_t{kWriters * kRecords});
}

TEST(AppendFile, RefusesWhatIsNotARegularFileAndSaysAFullDisk) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir.path() / "folder");
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  std::string error;
  AppendFile file;
  EXPECT_FALSE(file.Open(dir.U16("folder"), &error));
  EXPECT_EQ(error, "Is a directory");
  // Without a reader a FIFO would hold the open for ever.
  EXPECT_FALSE(file.Open(dir.U16("fifo"), &error));
  EXPECT_FALSE(error.empty());
  ASSERT_TRUE(file.Open(dir.U16("r.jsonl"), &error)) << error;
  {
    // The text is 22 bytes, well past 8. The reason is searched for in the message, which may say
    // more around it.
    testing::FileSizeLimit limit(8);
    EXPECT_FALSE(file.Append("more than eight bytes\n", &error));
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace tavrin::platform
