// SPDX-License-Identifier: MIT
#include "tests/support/zip_archive.h"

#include <gtest/gtest.h>
#include <zip.h>

namespace tavrin::testing {

// Builds the archive on disk and reads it back; libzip takes each entry's bytes by pointer (last
// argument 0: not freed) and reads them in zip_close, so `entries` must stay alive and unchanged
// until then.
std::string Zip(const TempDir& dir,
                const std::vector<std::pair<std::string, std::string>>& entries) {
  const std::string path = (dir.path() / "archive.zip").string();
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(archive, nullptr);
  for (const auto& [name, bytes] : entries) {
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  }
  EXPECT_EQ(zip_close(archive), 0);
  return ReadFileBytes(path);
}

}  // namespace tavrin::testing
