// SPDX-License-Identifier: MIT
// Runs every fuzz target over its committed corpus, so every build (and the sanitizer
// build) replays the seeds and the regression inputs without clang. One table names the
// targets; a test checks that it names every target and every corpus folder. The same
// table replays what a fuzz run found (scripts/fuzz keeps it in build/fuzz/findings/<name>/)
// when TAVRIN3D_FUZZ_FINDINGS names that folder (a relative path from the source folder).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <system_error>

#include "tests/support/convert_fixture.h"
#include "tests/support/temp_dir.h"

extern "C" int ReplayConvert(const std::uint8_t* data, std::size_t size);
extern "C" int ReplayImageLoader(const std::uint8_t* data, std::size_t size);
extern "C" int ReplayIndexRoundtrip(const std::uint8_t* data, std::size_t size);
extern "C" int ReplayModelLoader(const std::uint8_t* data, std::size_t size);
extern "C" int ReplaySceneReader(const std::uint8_t* data, std::size_t size);
extern "C" int ReplayTriangulate(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

struct Target {
  const char* name;  // fuzz/<name>_fuzz.cpp, seeds and regressions in fuzz/corpus/<name>/
  int (*entry)(const std::uint8_t*, std::size_t);
  std::size_t cuts;  // prefixes replayed per file besides the whole file: each a file cut short
};

constexpr Target kTargets[] = {
    {"convert", ReplayConvert, 16},
    {"image_loader", ReplayImageLoader, 16},
    {"index_roundtrip", ReplayIndexRoundtrip, 64},
    {"model_loader", ReplayModelLoader, 16},
    {"scene_reader", ReplaySceneReader, 64},
    {"triangulate", ReplayTriangulate, 8},
};

void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }

const fs::path kFuzzDir = fs::path(TAVRIN3D_SOURCE_DIR) / "fuzz";

// Every file of `folder` through the target, whole and cut short; the number of files.
int ReplayFolder(const Target& target, const fs::path& folder) {
  int files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string bytes = tavrin::testing::ReadFileBytes(entry.path());
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (std::size_t cut = 0; cut < bytes.size(); cut += 1 + bytes.size() / target.cuts)
      EXPECT_EQ(target.entry(data, cut), 0) << entry.path() << " cut at " << cut;
    EXPECT_EQ(target.entry(data, bytes.size()), 0) << entry.path();
    ++files;
  }
  return files;
}

class FuzzReplay : public ::testing::TestWithParam<Target> {
 protected:
  // The conversion's temporary folder and its settings file stay inside the test's own.
  tavrin::testing::ScopedTmpDir tmp_;
};

TEST_P(FuzzReplay, Corpus) {
  EXPECT_GT(ReplayFolder(GetParam(), kFuzzDir / "corpus" / GetParam().name), 0);
}

TEST_P(FuzzReplay, Findings) {
  const char* findings = std::getenv("TAVRIN3D_FUZZ_FINDINGS");
  if (!findings || !*findings) GTEST_SKIP() << "TAVRIN3D_FUZZ_FINDINGS is not set";
  const fs::path folder = fs::path(TAVRIN3D_SOURCE_DIR) / findings / GetParam().name;
  std::error_code ec;
  if (fs::is_empty(folder, ec) || ec) GTEST_SKIP() << "nothing found in " << folder;
  ReplayFolder(GetParam(), folder);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(kTargets),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(FuzzReplayTable, NamesEveryTargetAndCorpus) {
  std::set<std::string> table, sources, corpora;
  for (const Target& target : kTargets) table.insert(target.name);
  for (const auto& entry : fs::directory_iterator(kFuzzDir)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 9 && name.ends_with("_fuzz.cpp"))
      sources.insert(name.substr(0, name.size() - 9));
  }
  for (const auto& entry : fs::directory_iterator(kFuzzDir / "corpus"))
    corpora.insert(entry.path().filename().string());
  EXPECT_EQ(sources, table);
  EXPECT_EQ(corpora, table);
}

}  // namespace
