// SPDX-License-Identifier: MIT
// The one-pass index file of a conversion against the tree the reader builds, and the
// files it hands back to the tree path.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "Tavrin3DFileSketchup/convert.h"
#include "platform/text/utf.h"
#include "scene/index_file.h"
#include "scene/index_stream.h"
#include "scene/scene_file_reader.h"
#include "surface/last_error.h"
#include "tests/support/convert_fixture.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

// Index file bytes by the tree: CSceneFileReader, then WritePreFile.
std::string TreeIndex(const std::u16string& scene_path, const TempDir& dir) {
  CSceneNode root;
  scene::CSceneFileReader reader;
  if (!reader.ReadSceneFile(scene_path, root)) return "";
  fileio::CDataFile file;
  const std::u16string path = dir.U16("tree.pre");
  if (!scene::WritePreFile(file, path, root) || !file.Close()) return "";
  return ReadFileBytes(dir.path() / "tree.pre");
}

model::Model Mixed() {
  ModelMaker m;
  const auto paint = m.AddMaterial(u"Paint", {10, 20, 30, 255});
  const auto glass = m.AddMaterial(u"Glass", {10, 20, 30, 100});
  m.AddQuad(ModelMaker::kRoot, paint);
  m.AddQuad(ModelMaker::kRoot);
  m.AddQuad(ModelMaker::kRoot, paint, {2, 0, 0});
  m.AddQuad(ModelMaker::kRoot, glass, {4, 0, 0});
  const auto wall = m.AddGroup(ModelMaker::kRoot, u"Wall", Translation(1, 2, 3));
  m.AddQuad(wall, glass);
  m.AddGroup(wall, u"");  // an empty group
  model::EntitiesIndex window, figure;
  const auto def = m.AddDefinition(u"Window", &window);
  m.AddQuad(window, paint);
  m.AddInstance(wall, def, Translation(5, 0, 0));
  m.AddInstance(ModelMaker::kRoot, m.AddDefinition(u"Derrick", &figure));
  m.AddInstance(ModelMaker::kRoot, def, RotationZ90());
  return m.model;
}

// The scene file a conversion writes for Mixed(); empty when it fails.
std::string MixedSceneBytes() {
  ScopedTmpDir tmp;
  ScopedModel model(Mixed());
  std::u16string folder;
  if (!SaveSKPToMod(u"/m/a.skp", &folder)) {
    ADD_FAILURE() << surface::LastError();
    return "";
  }
  return ReadFileBytes(tmp.path() / "a.skp" / "a.skp.mod");
}

TEST(ConvertIndexStream, SameBytesAsTheTreeWithTheSameGuids) {
  for (const bool empty : {false, true}) {
    ScopedTmpDir tmp;
    ScopedModel model(empty ? ModelMaker().model : Mixed());
    std::u16string folder;
    ASSERT_TRUE(SaveSKPToMod(u"/m/a.skp", &folder)) << surface::LastError();
    const std::u16string scene = folder + u"/a.skp.mod";

    TempDir out;
    CountingGuids guids(100);
    scene::IndexStreamTimes times;
    ASSERT_EQ(StreamIndexFile(scene, out.U16("streamed.pre"), &times),
              scene::IndexStreamResult::kWritten);
    const std::uint32_t used = guids.Next();
    guids.Restart(100);
    const std::string tree = TreeIndex(scene, out);
    EXPECT_EQ(guids.Next(), used);  // the same GUIDs, made in the same order
    ASSERT_FALSE(tree.empty());
    EXPECT_TRUE(SameBytes(ReadFileBytes(out.path() / "streamed.pre"), tree));
  }
}

TEST(ConvertIndexStream, DamagedSceneFilesGoToTheTree) {
  const std::string bytes = MixedSceneBytes();
  ASSERT_FALSE(bytes.empty());
  TempDir out;
  scene::IndexStreamTimes times;
  // Every cut, a count turned negative, a stamp changed: never written as if whole.
  for (std::size_t cut = 0; cut < bytes.size(); cut += 7) {
    WriteFileBytes(out.path() / "cut.mod", bytes.substr(0, cut));
    EXPECT_EQ(StreamIndexFile(out.U16("cut.mod"), out.U16("cut.pre"), &times),
              scene::IndexStreamResult::kNeedsTree)
        << cut;
  }
  std::string stamp = bytes;
  stamp[4] ^= 1;
  WriteFileBytes(out.path() / "stamp.mod", stamp);
  EXPECT_EQ(StreamIndexFile(out.U16("stamp.mod"), out.U16("stamp.pre"), &times),
            scene::IndexStreamResult::kNeedsTree);
  EXPECT_EQ(StreamIndexFile(out.U16("missing.mod"), out.U16("missing.pre"), &times),
            scene::IndexStreamResult::kNeedsTree);
  // A trailing byte is not looked at, by either path.
  WriteFileBytes(out.path() / "long.mod", bytes + "x");
  EXPECT_EQ(StreamIndexFile(out.U16("long.mod"), out.U16("long.pre"), &times),
            scene::IndexStreamResult::kWritten);
}

// Damaged scene files, a byte or a word changed at every offset: whenever the one
// pass writes an index file, the tree gives the very same bytes from the same GUIDs.
TEST(ConvertIndexStream, DamagedScenesStreamOnlyWhereTheTreeAgrees) {
  const std::string bytes = MixedSceneBytes();
  ASSERT_FALSE(bytes.empty());
  TempDir out;
  CountingGuids guids(1);
  scene::IndexStreamTimes times;
  std::size_t streamed = 0;
  const auto compare = [&](const std::string& damaged, std::size_t offset) {
    WriteFileBytes(out.path() / "d.mod", damaged);
    guids.Restart(1);
    if (StreamIndexFile(out.U16("d.mod"), out.U16("s.pre"), &times) !=
        scene::IndexStreamResult::kWritten) {
      return;
    }
    ++streamed;
    guids.Restart(1);
    const std::string tree = TreeIndex(out.U16("d.mod"), out);
    EXPECT_TRUE(SameBytes(ReadFileBytes(out.path() / "s.pre"), tree)) << offset;
  };
  // One change per offset, the kinds taking turns: two bit patterns of one byte, and words
  // that make counts zero, small, huge or negative.
  constexpr std::uint32_t kWords[] = {0u, 1u, 3u, 0x7FFFFFFFu, 0x80000000u};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::string damaged = bytes;
    const std::size_t kind = i % 7;
    if (kind < 2 || i + 4 > bytes.size()) {
      damaged[i] = static_cast<char>(damaged[i] ^ (kind == 0 ? 0x01 : 0xFF));
    } else {
      std::memcpy(damaged.data() + i, &kWords[kind - 2], 4);
    }
    compare(damaged, i);
  }
  EXPECT_GT(streamed, bytes.size() / 4);  // many changes land in numbers and stay streamable
}

TEST(ConvertIndexStream, FullDiskIsAWriteFailure) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  ScopedTmpDir tmp;
  ScopedModel model(Mixed());
  std::u16string folder;
  ASSERT_TRUE(SaveSKPToMod(u"/m/a.skp", &folder)) << surface::LastError();
  scene::IndexStreamTimes times;
  EXPECT_EQ(StreamIndexFile(folder + u"/a.skp.mod", u"/dev/full", &times),
            scene::IndexStreamResult::kWriteFailed);
}

}  // namespace
}  // namespace tavrin::testing
