// SPDX-License-Identifier: MIT
// The conversion entry points: output folder, both forms, repeated runs, the index file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Tavrin3DFileSketchup/convert.h"
#include "platform/file/write_behind.h"
#include "platform/text/utf.h"
#include "scene/index_file.h"
#include "scene/scene_file_reader.h"
#include "slapi/validate.h"
#include "surface/conversion_report.h"
#include "surface/last_error.h"
#include "surface/output_folder.h"
#include "tests/support/convert_fixture.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

model::Model SmallHouse() {
  ModelMaker m;
  const auto wall = m.AddMaterial(u"Wall Paint", {240, 230, 200, 255});
  m.AddQuad(ModelMaker::kRoot, wall);
  const auto group = m.AddGroup(ModelMaker::kRoot, u"Roof", Translation(0, 0, 3));
  m.AddQuad(group, m.AddMaterial(u"Tiles", {120, 40, 30, 255}));
  m.AddQuad(group);
  model::EntitiesIndex window;
  const auto def = m.AddDefinition(u"Window", &window);
  m.AddQuad(window, wall);
  m.AddInstance(ModelMaker::kRoot, def, Translation(5, 0, 0));
  m.AddInstance(group, def, Translation(9, 0, 0));
  return m.model;
}

TEST(ConvertEntry, OutputFolderIsTheTempDirectoryAndTheFileName) {
  const struct {
    std::string model_path, file_name;
  } cases[] = {
      {"/models/house.skp", "house.skp"},
      {"house.skp", "house.skp"},  // no separator: the whole path
      {"/a/b/my  house_v2.final.skp", "my  house_v2.final.skp"},
      {"C:\\models\\win.skp", "C:\\models\\win.skp"},  // only "/" separates here
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model_path);
    ScopedTmpDir tmp;
    ScopedModel model(SmallHouse());
    std::u16string folder;
    ASSERT_TRUE(SaveSKPToMod(platform::FromUtf8Lenient(c.model_path), &folder))
        << surface::LastError();
    EXPECT_EQ(folder, tmp.U16(c.file_name));
    const fs::path dir = tmp.path() / c.file_name;
    EXPECT_TRUE(fs::is_regular_file(dir / (c.file_name + ".mod")));
    EXPECT_TRUE(fs::is_regular_file(dir / (c.file_name + ".pre")));
    EXPECT_TRUE(fs::is_directory(dir / "Texture"));
  }
}

TEST(ConvertEntry, BothFormsGiveTheSameFolderAndFiles) {
  ScopedTmpDir tmp;
  ScopedModel model(SmallHouse());
  CountingGuids guids;
  std::u16string folder;
  ASSERT_TRUE(SaveSKPToMod(u"/x/house.skp", &folder)) << surface::LastError();
  const std::string mod = ReadFileBytes(tmp.path() / "house.skp/house.skp.mod");
  const std::string pre = ReadFileBytes(tmp.path() / "house.skp/house.skp.pre");

  guids.Restart(1);
  std::u16string buffer(folder.size() + 8, u'x');
  ASSERT_TRUE(SaveSKPToMod_new(u"/x/house.skp", buffer.data())) << surface::LastError();
  EXPECT_EQ(std::u16string(buffer.c_str()), folder);
  EXPECT_EQ(buffer[folder.size()], u'\0');
  EXPECT_EQ(buffer[folder.size() + 1], u'x');  // nothing beyond the terminator
  // The second run reused the folder and replaced both files. Material ids are handles
  // of one conversion, so the scene files may differ there only; the index has no ids.
  EXPECT_EQ(ReadFileBytes(tmp.path() / "house.skp/house.skp.mod").size(), mod.size());
  EXPECT_TRUE(SameBytes(ReadFileBytes(tmp.path() / "house.skp/house.skp.pre"), pre));
  EXPECT_FALSE(mod.empty());
}

// With one thread, as each model of a batch that has a core to itself, a conversion does
// everything on the converting thread: the loader decodes each texture's colour when it is
// asked for, the images are exported one by one and the index file is written after the
// scene file. With the scene file's buffers handed to the index walk from its first byte
// (as past 512 MiB), the walk reads only the node count from the file. The bundled house
// (read from its file, with its images) gives the same files each way.
TEST(ConvertEntry, OneThreadAndHandedOverBuffersWriteTheFilesThreadsWrite) {
  struct Way {
    unsigned threads;
    std::uint64_t handed_over_from;
  };
  const Way ways[] = {{0, platform::kDirectWritesFrom}, {1, platform::kDirectWritesFrom}, {0, 0}};
  const fs::path house = fs::path(TAVRIN3D_SOURCE_DIR) / "examples" / "house.dae";
  std::vector<std::map<fs::path, std::string>> files;
  for (const Way& way : ways) {
    SCOPED_TRACE(std::to_string(way.threads) + " threads, from " +
                 std::to_string(way.handed_over_from));
    ScopedTmpDir tmp;
    // Mode 4 reduces every image larger than 16 pixels: the house's images go through it.
    WriteFileBytes(tmp.settings_dir() / "sys" / "Tavrin3DFileSketchup.dll.ini",
                   "[TextPerfectParam]\nMode=4\nMaxPiex=16\nScale=0.5\n");
    CountingGuids guids;
    surface::ConversionOptions options;
    if (way.threads != 0) options.threads = platform::ThreadBudget::Share(way.threads);
    platform::SetDirectWritesFrom(way.handed_over_from);
    std::u16string folder;
    const bool ok = ConvertModel(platform::FromUtf8Lenient(house.string()), options, &folder);
    platform::SetDirectWritesFrom(platform::kDirectWritesFrom);
    ASSERT_TRUE(ok) << surface::LastError();
    files.emplace_back();
    for (const auto& entry : fs::recursive_directory_iterator(tmp.path()))
      if (entry.is_regular_file())
        files.back()[fs::relative(entry.path(), tmp.path())] = ReadFileBytes(entry.path());
  }
  for (std::size_t way = 1; way < files.size(); ++way) {
    SCOPED_TRACE(way);
    ASSERT_EQ(files[0].size(), files[way].size());
    std::size_t images = 0;
    for (const auto& [path, bytes] : files[0]) {
      SCOPED_TRACE(path.string());
      ASSERT_EQ(files[way].count(path), 1u);
      const std::string& other = files[way].at(path);
      // Material ids are handles of one conversion: the scene files may differ there only.
      if (path.extension() == ".mod") {
        EXPECT_EQ(other.size(), bytes.size());
      } else {
        EXPECT_TRUE(SameBytes(other, bytes));
        images += path.parent_path().filename() == "Texture";
      }
    }
    EXPECT_GE(images, 2u);  // brick.png, floor.png
  }
}

// The threads of the process, as the system counts them.
std::size_t ProcessThreads() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++count;
  return count;
}

std::size_t g_threads_at_index_step = 0;
void CountThreadsAtIndexStep(const char* step) {
  if (std::string(step) == "writing the index file") g_threads_at_index_step = ProcessThreads();
}

// The budget the caller hands in is the one the conversion keeps to: with one thread the
// load, the texture exports and the index file after the scene file are all done on the
// converting thread, so no other thread is alive when the index file's step starts (a
// follower of the scene file, started against the budget, would still be reading its end).
TEST(ConvertEntry, ConversionKeepsToTheThreadBudgetItIsGiven) {
  const fs::path house = fs::path(TAVRIN3D_SOURCE_DIR) / "examples" / "house.dae";
  ScopedTmpDir tmp;
  // Mode 4 reduces every image larger than 16 pixels: the house's images go through it.
  WriteFileBytes(tmp.settings_dir() / "sys" / "Tavrin3DFileSketchup.dll.ini",
                 "[TextPerfectParam]\nMode=4\nMaxPiex=16\nScale=0.5\n");
  surface::ConversionOptions options;
  options.threads = platform::ThreadBudget::Share(1);
  surface::SetConversionStepHandler(CountThreadsAtIndexStep);
  const std::size_t before = ProcessThreads();
  g_threads_at_index_step = 0;
  std::u16string folder;
  EXPECT_TRUE(ConvertModel(platform::FromUtf8Lenient(house.string()), options, &folder))
      << surface::LastError();
  surface::SetConversionStepHandler(nullptr);
  EXPECT_EQ(g_threads_at_index_step, before);
}

TEST(ConvertEntry, IndexFileIsTheTreeTheReaderBuilds) {
  ScopedTmpDir tmp;
  ScopedModel model(SmallHouse());
  CountingGuids guids;
  std::u16string folder;
  ASSERT_TRUE(SaveSKPToMod(u"/x/house.skp", &folder)) << surface::LastError();
  // The walk took GUIDs 1 (model name), 2 (top node), 3 and 4 (the two instances); the
  // read-back starts at 5. Read again from there and compare the index files.
  guids.Restart(5);
  CSceneNode root;
  scene::CSceneFileReader reader;
  ASSERT_TRUE(reader.ReadSceneFile(folder + u"/house.skp.mod", root));
  ASSERT_EQ(root.Children.size(), 1u);
  fileio::CDataFile file;
  ASSERT_TRUE(scene::WritePreFile(file, tmp.U16("again.pre"), root));
  ASSERT_TRUE(file.Close());
  const std::string pre = ReadFileBytes(tmp.path() / "house.skp/house.skp.pre");
  EXPECT_TRUE(SameBytes(pre, ReadFileBytes(tmp.path() / "again.pre")));
  EXPECT_GT(pre.size(), 8u);
}

// The deepest nesting the model API accepts converts into a scene file that reads back whole:
// the reader's depth limit leaves room for the top node and every nested level.
TEST(ConvertEntry, DeepestAcceptedNestingReadsBackWhole) {
  ScopedTmpDir tmp;
  ModelMaker m;
  model::EntitiesIndex parent = ModelMaker::kRoot;
  // The top collection is the first of the levels the model API counts.
  for (std::size_t level = 1; level < slapi::kMaxNestingDepth; ++level)
    parent = m.AddGroup(parent, u"g");
  m.AddQuad(parent);
  ScopedModel model(m.model);
  std::u16string folder;
  ASSERT_TRUE(SaveSKPToMod(u"/x/deep.skp", &folder)) << surface::LastError();
  CSceneNode root;
  scene::CSceneFileReader reader;
  ASSERT_TRUE(reader.ReadSceneFile(folder + u"/deep.skp.mod", root));
  EXPECT_FALSE(reader.HasFailed()) << reader.FailureReason();
}

TEST(ConvertEntry, PrivateTempDirectoryIsMadeAndChecked) {
  // Without $TMPDIR the library uses /tmp/tavrin3d-<uid>; the checks are shown on it.
  const char* old = ::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  ::unsetenv("TMPDIR");
  std::u16string dir;
  std::string reason;
  const bool ok = surface::UserTempDirectory(&dir, &reason);
  if (old) ::setenv("TMPDIR", saved.c_str(), 1);
  ASSERT_TRUE(ok) << reason;
  const std::string path = platform::ToUtf8(dir);
  EXPECT_EQ(path, "/tmp/tavrin3d-" + std::to_string(::geteuid()));
  struct stat info {};
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 077, 0u);
}

TEST(ConvertEntry, PrivateDirectoryRefusesWhatOthersCouldHavePlanted) {
  TempDir base;
  const std::string fresh = (base.path() / "fresh").string();
  std::string reason;
  ASSERT_TRUE(surface::CheckPrivateDirectory(fresh, &reason)) << reason;
  EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_TRUE(surface::CheckPrivateDirectory(fresh, &reason)) << reason;  // exists: reused

  const std::string open_dir = (base.path() / "open").string();
  fs::create_directory(open_dir);
  fs::permissions(open_dir, fs::perms::all);
  EXPECT_FALSE(surface::CheckPrivateDirectory(open_dir, &reason));
  EXPECT_NE(reason.find("writable by other users"), std::string::npos);

  const std::string link = (base.path() / "link").string();
  fs::create_directory_symlink(fresh, link);
  EXPECT_FALSE(surface::CheckPrivateDirectory(link, &reason));
  EXPECT_NE(reason.find("link"), std::string::npos);

  const std::string file = (base.path() / "file").string();
  WriteFileBytes(file, "x");
  EXPECT_FALSE(surface::CheckPrivateDirectory(file, &reason));

  if (::geteuid() == 0) {  // only root can hand a directory to another user
    const std::string theirs = (base.path() / "theirs").string();
    fs::create_directory(theirs);
    fs::permissions(theirs, fs::perms::owner_all, fs::perm_options::replace);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(surface::CheckPrivateDirectory(theirs, &reason));
    EXPECT_NE(reason.find("another user"), std::string::npos);
  }
}

TEST(ConvertEntry, RelativeTmpdirIsNotTrusted) {
  ScopedTmpDir tmp;
  ::setenv("TMPDIR", "relative/dir", 1);
  std::u16string dir;
  std::string reason;
  surface::UserTempDirectory(&dir, &reason);
  EXPECT_EQ(platform::ToUtf8(dir), "/tmp/tavrin3d-" + std::to_string(::geteuid()));
}

TEST(ConvertEntry, FolderAndFileNamesJoinWithOneSeparator) {
  EXPECT_EQ(surface::ModelFileName(u"/a/b/c.skp"), u"c.skp");
  EXPECT_EQ(surface::ModelFileName(u"c.skp"), u"c.skp");
  EXPECT_EQ(surface::ModelFileName(u"/a/b/"), u"");
  EXPECT_EQ(surface::JoinPath(u"/tmp", u"x"), u"/tmp/x");
  EXPECT_EQ(surface::JoinPath(u"/", u"x"), u"/x");
}

}  // namespace
}  // namespace tavrin::testing
