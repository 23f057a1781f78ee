// SPDX-License-Identifier: MIT
// A conversion knows what it will write before it writes: a small model of nested
// instances that expands beyond the limit (or the free space) is refused with nothing
// written, and the expectation is never below what real conversions write.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <cstdint>
#include <filesystem>

#include "surface/conversion_report.h"
#include "surface/last_error.h"
#include "surface/output_folder.h"
#include "testkit/hooks.h"
#include "tests/support/convert_fixture.h"
#include "tests/support/output_fixture.h"

namespace tavrin::testing {
namespace {

// `levels` definitions, each holding `fan_out` instances of the next; the innermost holds
// `quads` quads. The model expands to quads * fan_out^(levels-1) quads.
model::Model NestedInstances(int levels, int fan_out, int quads = 1) {
  ModelMaker m;
  std::vector<model::EntitiesIndex> inner(levels);
  std::vector<model::DefinitionIndex> definitions;
  for (int i = 0; i < levels; ++i)
    definitions.push_back(m.AddDefinition(u"Level" + std::u16string(1, u'A' + i), &inner[i]));
  const auto paint = m.AddMaterial(u"Paint");
  for (int q = 0; q < quads; ++q) m.AddQuad(inner[levels - 1], paint, {2.0 * q, 0, 0});
  for (int i = 0; i + 1 < levels; ++i)
    for (int k = 0; k < fan_out; ++k)
      m.AddInstance(inner[i], definitions[i + 1], Translation(k, 0, 0));
  m.AddInstance(ModelMaker::kRoot, definitions[0]);
  return m.model;
}

std::uintmax_t FolderBytes(const fs::path& folder) {
  std::uintmax_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) total += entry.file_size();
  return total;
}

class ScopedOutputLimit {
 public:
  explicit ScopedOutputLimit(std::uint64_t bytes) { testkit::SetOutputLimitForTesting(bytes); }
  ~ScopedOutputLimit() { testkit::SetOutputLimitForTesting(0); }
  ScopedOutputLimit(const ScopedOutputLimit&) = delete;
  ScopedOutputLimit& operator=(const ScopedOutputLimit&) = delete;
};

TEST(OutputBudget, ModelsThatExpandBeyondTheLimitAreRefusedBeforeWriting) {
  const struct {
    const char* what;
    int levels, fan_out, quads;
    std::uint64_t limit;  // 0: the documented one
  } cases[] = {
      // 15 million quads (within what the model API takes): about 15 GB, from a model of a
      // few kilobytes.
      {"documented limit", 7, 10, 15, 0},
      // 1000 quads, about a megabyte, against a small file system.
      {"small limit", 4, 10, 1, 100 * 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTmpDir tmp;
    ScopedModel model(NestedInstances(c.levels, c.fan_out, c.quads));
    std::optional<ScopedOutputLimit> limit;
    if (c.limit) limit.emplace(c.limit);
    std::u16string folder;
    EXPECT_FALSE(SaveSKPToMod(u"/m/nest.skp", &folder));
    EXPECT_TRUE(Contains(surface::LastError(), "nothing was written")) << surface::LastError();
    EXPECT_EQ(Names(tmp.path() / "nest.skp"), std::vector<std::string>{".tavrin3d.lock"});
  }
  // The same small model converts under the documented limit.
  ScopedTmpDir tmp;
  ScopedModel model(NestedInstances(4, 10));
  std::u16string folder;
  EXPECT_TRUE(SaveSKPToMod(u"/m/nest.skp", &folder)) << surface::LastError();
}

TEST(OutputBudget, ExpectationCoversWhatIsWritten) {
  const struct {
    const char* what;
    model::Model model;
  } cases[] = {
      {"empty", ModelMaker().model},
      {"nested", NestedInstances(4, 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTmpDir tmp;
    ScopedModel model(c.model);
    std::u16string folder;
    ASSERT_TRUE(SaveSKPToMod(u"/m/a.skp", &folder)) << surface::LastError();
    const std::uintmax_t written = FolderBytes(tmp.path() / "a.skp");
    const std::uint64_t expected = surface::LastConversionReport().expected_output_bytes;
    EXPECT_GE(expected, written);
    EXPECT_LE(expected, 4 * written + 64 * 1024);
  }
  // Real exports, textured ones too.
  const fs::path samples = SharedDir() / "samples";
  if (SharedDir().empty() || !fs::is_directory(samples)) return;
  for (const auto& entry : fs::recursive_directory_iterator(samples)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".dae" && ext != ".kmz") continue;
    SCOPED_TRACE(entry.path().string());
    ScopedTmpDir tmp;
    ASSERT_TRUE(Convert(entry.path())) << surface::LastError();
    const std::uintmax_t written = FolderBytes(tmp.path() / entry.path().filename());
    // Images count as their pixels, four bytes each: far above what is encoded.
    EXPECT_GE(surface::LastConversionReport().expected_output_bytes, written);
  }
}

TEST(OutputBudget, OutputBeyondTheFreeSpaceIsRefused) {
  ScopedTmpDir tmp;
  struct statvfs fs {};
  ASSERT_EQ(::statvfs(tmp.path().c_str(), &fs), 0);
  const std::uint64_t free_bytes = std::uint64_t{fs.f_bavail} * fs.f_frsize;
  // Only the file system's room counts here, not the documented limit.
  ScopedOutputLimit no_limit(~std::uint64_t{0});
  std::string reason;
  EXPECT_FALSE(
      surface::CheckRoomForOutput(tmp.U16(), free_bytes + (std::uint64_t{1} << 30), &reason));
  EXPECT_TRUE(Contains(reason, "are free")) << reason;
  EXPECT_TRUE(surface::CheckRoomForOutput(tmp.U16(), 1024, &reason)) << reason;
}

}  // namespace
}  // namespace tavrin::testing
