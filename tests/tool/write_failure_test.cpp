// SPDX-License-Identifier: MIT
// Writers of `export` to .gltf, `index`, `preview`, `optimize` in place and `settings --set`
// that fail: the earlier output stays whole, nothing staged is left, and the message names
// the system's reason.
#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "tests/support/file_size_limit.h"
#include "tests/support/flat_image.h"
#include "tests/support/gltf_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/view_support.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

testkit::DraftScene OneQuad() {
  testkit::DraftScene scene;
  scene.top.faces = {Quad({0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, -1, 0},
                          Material(u"Red", 0.8f, 0.2f, 0.1f))};
  return scene;
}

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

// The ways a write fails: a file size limit (as a full disk), a folder where the file
// goes, a file where its folder goes (a missing folder is made). `out` is the file the tool is
// asked to write.
struct Failure {
  const char* what;
  std::function<void(const fs::path& out)> arrange;  // before the run
  rlim_t size_limit;                                 // 0: none
  const char* reason;
};

const Failure kFailures[] = {
    {"full", nullptr, 1, "File too large"},
    {"directory", [](const fs::path& out) { fs::create_directories(out); }, 0, "Is a directory"},
    {"file for a folder", nullptr, 0, "Not a directory"},
};

ToolResult RunLimited(rlim_t limit, std::initializer_list<std::string> args) {
  if (limit == 0) return RunTool(args);
  FileSizeLimit held(limit);
  return RunTool(args);
}

TEST(WriteFailure, GltfExportLeavesTheEarlierExportWhole) {
  for (const Failure& failure : kFailures) {
    SCOPED_TRACE(failure.what);
    TempDir dir;
    ASSERT_TRUE(WriteScene(dir.path() / "a.mod", OneQuad()));
    const fs::path folder = dir.path() / "out";
    fs::create_directories(folder);
    const fs::path earlier = folder / "a.gltf";
    ASSERT_EQ(RunTool({"export", Quoted(dir.path() / "a.mod"), "-o", Quoted(earlier)}).exit_code,
              0);
    const std::string json = ReadFileBytes(earlier), bin = ReadFileBytes(folder / "a.bin");
    fs::path out = earlier;
    if (failure.arrange) out = folder / "b.gltf";
    if (std::string(failure.what) == "file for a folder") out = dir.path() / "a.mod" / "a.gltf";
    if (failure.arrange) failure.arrange(out);
    const ToolResult run =
        RunLimited(failure.size_limit, {"export", Quoted(dir.path() / "a.mod"), "-o", Quoted(out)});
    EXPECT_EQ(run.exit_code, 1) << run.out;
    EXPECT_NE(run.out.find(failure.reason), std::string::npos) << run.out;
    // The file named is the one asked for, whichever of its parts failed.
    EXPECT_NE(run.out.find(out.string() + ": cannot be written: "), std::string::npos) << run.out;
    EXPECT_EQ(ReadFileBytes(earlier), json);
    EXPECT_EQ(ReadFileBytes(folder / "a.bin"), bin);
    const std::set<std::string> expected = failure.arrange
                                               ? std::set<std::string>{"a.gltf", "a.bin", "b.gltf"}
                                               : std::set<std::string>{"a.gltf", "a.bin"};
    EXPECT_EQ(Names(folder), expected);
  }
}

// Each export names its buffer with the name the .gltf it replaces does not use, and the
// earlier buffer goes once the new .gltf is in place.
TEST(WriteFailure, GltfReexportAlternatesItsBufferAndRemovesTheEarlierOne) {
  TempDir dir;
  ASSERT_TRUE(WriteScene(dir.path() / "a.mod", OneQuad()));
  const fs::path out = dir.path() / "out" / "a.gltf";
  fs::create_directories(out.parent_path());
  for (const std::string bin : {"a.bin", "a.1.bin", "a.bin"}) {
    SCOPED_TRACE(bin);
    ASSERT_EQ(RunTool({"export", Quoted(dir.path() / "a.mod"), "-o", Quoted(out)}).exit_code, 0);
    EXPECT_EQ(Names(out.parent_path()), (std::set<std::string>{"a.gltf", bin}));
    tinygltf::Model model;
    std::string error;
    ASSERT_TRUE(LoadGltf(out, &model, &error)) << error;
    ASSERT_EQ(model.buffers.size(), 1u);
    EXPECT_EQ(model.buffers[0].uri, bin);
    EXPECT_EQ(model.buffers[0].data.size(), fs::file_size(out.parent_path() / bin));
  }
}

TEST(WriteFailure, IndexLeavesTheEarlierIndexFileWhole) {
  for (const Failure& failure : kFailures) {
    SCOPED_TRACE(failure.what);
    TempDir dir;
    ASSERT_TRUE(WriteScene(dir.path() / "a.mod", OneQuad()));
    const fs::path earlier = dir.path() / "a.pre";
    ASSERT_EQ(RunTool({"index", Quoted(dir.path() / "a.mod")}).exit_code, 0);
    const std::string index = ReadFileBytes(earlier);
    ASSERT_FALSE(index.empty());
    fs::path out = earlier;
    if (failure.arrange) out = dir.path() / "b.pre";
    if (std::string(failure.what) == "file for a folder") out = dir.path() / "a.mod" / "a.pre";
    if (failure.arrange) failure.arrange(out);
    const ToolResult run =
        RunLimited(failure.size_limit, {"index", Quoted(dir.path() / "a.mod"), "-o", Quoted(out)});
    EXPECT_EQ(run.exit_code, 1) << run.out;
    EXPECT_NE(run.out.find(failure.reason), std::string::npos) << run.out;
    EXPECT_EQ(ReadFileBytes(earlier), index);
    const std::set<std::string> expected = failure.arrange
                                               ? std::set<std::string>{"a.mod", "a.pre", "b.pre"}
                                               : std::set<std::string>{"a.mod", "a.pre"};
    EXPECT_EQ(Names(dir.path()), expected);
  }
}

TEST(WriteFailure, PreviewLeavesTheEarlierPictureWhole) {
  for (const Failure& failure : kFailures) {
    SCOPED_TRACE(failure.what);
    TempDir dir;
    ASSERT_TRUE(WriteScene(dir.path() / "a.mod", OneQuad()));
    const fs::path earlier = dir.path() / "a.png";
    ASSERT_EQ(RunTool({"preview", Quoted(dir.path() / "a.mod"), "--size", "64x48"}).exit_code, 0);
    const std::string picture = ReadFileBytes(earlier);
    ASSERT_FALSE(picture.empty());
    fs::path out = earlier;
    if (failure.arrange) out = dir.path() / "b.png";
    if (std::string(failure.what) == "file for a folder") out = dir.path() / "a.mod" / "a.png";
    if (failure.arrange) failure.arrange(out);
    const ToolResult run = RunLimited(failure.size_limit, {"preview", Quoted(dir.path() / "a.mod"),
                                                           "--size", "64x48", "-o", Quoted(out)});
    EXPECT_EQ(run.exit_code, 1) << run.out;
    EXPECT_NE(run.out.find("cannot be written: " + std::string(failure.reason)), std::string::npos)
        << run.out;
    EXPECT_EQ(ReadFileBytes(earlier), picture);
    const std::set<std::string> expected = failure.arrange
                                               ? std::set<std::string>{"a.mod", "a.png", "b.png"}
                                               : std::set<std::string>{"a.mod", "a.png"};
    EXPECT_EQ(Names(dir.path()), expected);
  }
}

// The writers that replace a file the user already has, on a full disk: the file as it
// was, nothing beside it, and the disk's reason.
TEST(WriteFailure, ReplacedFilesStayWholeOnAFullDisk) {
  const struct {
    const char* what;
    const char* file;
    std::string bytes;  // the earlier file
    std::string args;   // with FILE for the file's path
  } cases[] = {
      {"optimize in place", "big.png", PatternImageBytes(1500, 1000, image::Format::kPng, 3, 5),
       "optimize --mode 1 FILE"},
      {"settings --set", "mine.ini", "[TextPerfectParam]\nMode=2\n", "settings --set Scale=0.3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path file = dir.path() / c.file;
    WriteFileBytes(file, c.bytes);
    std::string args = c.args;
    if (const std::size_t at = args.find("FILE"); at != std::string::npos)
      args.replace(at, 4, Quoted(file));
    ToolResult run;
    {
      FileSizeLimit full(16);
      run = RunToolJoined(args, "TAVRIN3D_SETTINGS=" + Quoted(dir.path() / "mine.ini"));
    }
    EXPECT_EQ(run.exit_code, 1) << run.out;
    EXPECT_NE(run.out.find("cannot be written: File too large"), std::string::npos) << run.out;
    EXPECT_EQ(ReadFileBytes(file), c.bytes);
    std::set<std::string> names = Names(dir.path());
    names.erase("mine.ini.lock");
    EXPECT_EQ(names, std::set<std::string>{c.file});
  }
}

// On a read-only file system each writer says so, not that a folder is missing: the tool is
// run in a mount namespace of its own where `ro` is a read-only file system (skipped where
// the system gives no such namespace).
TEST(WriteFailure, AReadOnlyFileSystemIsNamed) {
  TempDir dir;
  const fs::path ro = dir.path() / "ro";
  fs::create_directories(ro);
  ASSERT_TRUE(WriteScene(dir.path() / "a.mod", OneQuad()));
  const std::string model = Quoted(fs::path(TAVRIN3D_SOURCE_DIR) / "examples" / "house.dae");
  std::string unshare;
  for (const char* option : {"-m", "-rm"}) {
    const std::string probe = std::string("unshare ") + option +
                              " sh -c 'mount -t tmpfs -o ro tmpfs \"" + ro.string() +
                              "\"' >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) {
      unshare = std::string("unshare ") + option;
      break;
    }
  }
  if (unshare.empty()) GTEST_SKIP() << "no mount namespace to be had";
  // The tool's path and arguments follow as $0 and $@.
  const std::string before = "TAVRIN3D_SETTINGS=\"" + (ro / "s.ini").string() + "\" " + unshare +
                             " sh -c 'mount -t tmpfs -o ro tmpfs \"" + ro.string() +
                             "\" && exec \"$0\" \"$@\"'";
  const struct {
    const char* what;
    std::string args;
  } cases[] = {
      {"convert -o, a new folder", "convert " + model + " -o " + Quoted(ro / "out" / "x")},
      {"convert -o, the read-only folder", "convert " + model + " -o " + Quoted(ro)},
      {"optimize -o",
       "optimize " + Quoted(fs::path(TAVRIN3D_SOURCE_DIR) / "examples" / "house" / "brick.png") +
           " -o " + Quoted(ro / "out")},
      {"preview", "preview " + Quoted(dir.path() / "a.mod") + " -o " + Quoted(ro / "a.png")},
      {"settings --set", "settings --set Mode=2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolResult run = RunToolJoined(c.args, before);
    EXPECT_EQ(run.exit_code, 1) << run.out;
    EXPECT_NE(run.out.find("Read-only file system"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("No such file or directory"), std::string::npos) << run.out;
  }
}

}  // namespace
}  // namespace tavrin::testing
