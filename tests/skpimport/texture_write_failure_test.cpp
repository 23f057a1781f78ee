// SPDX-License-Identifier: MIT
// The texture writer when the file system refuses its writes: a reduced image that cannot
// be written leaves the image as exported; an image that cannot be written at all is
// reported as not written and leaves nothing in its place.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "image/image.h"
#include "skpimport/converter.h"
#include "skpimport/texture_jobs.h"
#include "testkit/failing_files.h"
#include "tests/support/flat_image.h"
#include "tests/support/temp_dir.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;
using testkit::FailingFiles;
using testkit::FileStep;

TEST(TextureWriteFailure, RefusedWritesLeaveTheExportedImageOrNone) {
  // 1500 x 1000 is over the 1024 of the settings: mode 1 reduces it before it is written.
  const std::string photo = PatternImageBytes(1500, 1000, image::Format::kJpeg, 7, 13);
  const struct {
    const char* what;
    std::int32_t mode;
    int failed_writes;  // from the first
    bool written, reduced_ok;
  } cases[] = {
      {"no reduction, the one write refused", 0, 1, false, true},
      {"the reduced image refused, the exported one written", 1, 1, true, false},
      {"the reduced image and the exported one refused", 1, 2, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    FailingFiles files;
    files.Fail(FileStep::kWriteFile, 1, c.failed_writes - 1);
    TexturePerfectParam settings;
    settings.Mode = c.mode;
    skpimport::TextureOutcome outcome;
    {
      skpimport::TextureJobs jobs(2, files);
      const std::size_t ticket = jobs.Export(dir.U16("photo.jpg"), photo, settings);
      jobs.Wait();
      outcome = jobs.Outcome(ticket);
    }
    EXPECT_TRUE(outcome.done);
    EXPECT_EQ(outcome.written, c.written);
    EXPECT_EQ(outcome.reduced_ok, c.reduced_ok);
    EXPECT_EQ(files.Calls(FileStep::kWriteFile), c.mode == 0 ? 1 : 2);
    if (!c.written) {
      EXPECT_FALSE(fs::exists(dir.path() / "photo.jpg"));
      continue;
    }
    EXPECT_EQ(ReadFileBytes(dir.path() / "photo.jpg"), photo);
    EXPECT_EQ(outcome.after.width, 1500u);
    EXPECT_EQ(outcome.bytes_after, static_cast<std::int64_t>(photo.size()));
  }
}

// A file system whose plain writes fail as the system would, with a chosen errno.
class RefusingWrites final : public platform::FileSystem {
 public:
  explicit RefusingWrites(int code) : code_(code) {}
  bool MakeFolder(const std::u16string& path, std::string* error) override {
    return platform::SystemFiles().MakeFolder(path, error);
  }
  std::unique_ptr<platform::Folder> OpenFolder(const std::u16string& path,
                                               std::string* error) override {
    return platform::SystemFiles().OpenFolder(path, error);
  }
  platform::EntryInfo Entry(const std::u16string& path) override {
    return platform::SystemFiles().Entry(path);
  }
  bool WriteFile(const std::u16string&, std::string_view, std::string* error) override {
    *error = std::strerror(code_);
    return false;
  }

 private:
  const int code_;
};

// The outcome of an image that is not written carries the system's reason, whichever it is.
TEST(TextureWriteFailure, TheReasonIsTheSystems) {
  const std::string photo = PatternImageBytes(64, 32, image::Format::kJpeg, 7, 13);
  const std::pair<int, const char*> cases[] = {{ENOSPC, "No space left on device"},
                                               {EROFS, "Read-only file system"},
                                               {EACCES, "Permission denied"},
                                               {EISDIR, "Is a directory"}};
  for (const auto& [code, reason] : cases) {
    SCOPED_TRACE(reason);
    TempDir dir;
    RefusingWrites files(code);
    skpimport::TextureJobs jobs(1, files);
    const skpimport::TextureOutcome outcome =
        jobs.Outcome(jobs.Export(dir.U16("photo.jpg"), photo, TexturePerfectParam{}));
    EXPECT_FALSE(outcome.written);
    EXPECT_EQ(outcome.error, reason);
    EXPECT_EQ(
        skpimport::TextureWriteFailure(u"/out/Texture/photo.jpg", false, outcome.error),
        std::string("the texture image /out/Texture/photo.jpg could not be written: ") + reason);
  }
}

}  // namespace
}  // namespace tavrin::testing
