// SPDX-License-Identifier: MIT
// `tavrin3d settings`: reads without writing, names the file and the origin of each value,
// warns on text that is not a number; --set writes one value. The file comes from
// TAVRIN3D_SETTINGS, else the user's configuration folder (the build tree has no "sys").
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/tool_process.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

class SettingsTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tool's own layout would win over the user's folder if a "sys" were there.
    const fs::path sys = fs::path(TAVRIN3D_TOOL_PATH).parent_path() / ".." / ".." / "sys";
    if (fs::exists(sys)) GTEST_SKIP() << sys << " exists: the host layout applies";
  }
  TempDir dir_;
};

TEST_F(SettingsTool, ReadsWithoutWritingAndWarnsOnBadValues) {
  const fs::path file = dir_.path() / "mine.ini";
  const std::string text = "[TextPerfectParam]\nMaxPiex=abc\nScale=0.25 ; half of half\n";
  WriteFileBytes(file, text);
  const std::string env = "TAVRIN3D_SETTINGS=" + Quoted(dir_.path() / "." / "mine.ini");
  const ToolResult run = RunToolIn(dir_, "settings", env);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "settings file: " + file.string() +
                         "\nfound by: $TAVRIN3D_SETTINGS\nexists: yes\nMode=4 (default)\n"
                         "MaxPiex=0 (file)\nScale=0.25 (file)\nBackMaterials=0 (default)\n");
  // Like the profile functions, the reader keeps text after a value: the note is part of it.
  const std::string prefix = "tavrin3d: " + file.string() + ": warning: ";
  EXPECT_EQ(run.err, prefix + "MaxPiex 'abc' is not a number as a whole; read as 0\n" + prefix +
                         "Scale '0.25 ; half of half' is not a number as a whole; read as 0.25\n");
  EXPECT_EQ(ReadFileBytes(file), text);

  const ToolResult json = RunToolIn(dir_, "settings --json", env);
  EXPECT_TRUE(IsValidJson(dir_, json.out));
  EXPECT_TRUE(Has(json.out, "\"MaxPiex\":{\"text\":\"abc\",\"value\":0,\"from\":\"file\"}"));
  EXPECT_TRUE(Has(json.out, "\"exists\":true"));

  const std::string missing = "TAVRIN3D_SETTINGS=" + Quoted(dir_.path() / "none.ini");
  const ToolResult none = RunToolIn(dir_, "settings", missing);
  EXPECT_TRUE(Has(none.out, "exists: no\nMode=4 (default)\nMaxPiex=1024 (default)\n"));
  EXPECT_FALSE(fs::exists(dir_.path() / "none.ini"));
}

TEST_F(SettingsTool, SetWritesOneValueAndKeepsTheRest) {
  const fs::path file = dir_.path() / "mine.ini";
  WriteFileBytes(file, "; kept\n[TextPerfectParam]\nMode=4\nScale=0.25 ; half of half\n");
  const std::string env = "TAVRIN3D_SETTINGS=" + Quoted(file);
  const ToolResult run = RunToolIn(dir_, "settings --set mode=2", env);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "Mode=2 (file)")) << run.out;
  EXPECT_EQ(ReadFileBytes(file), "; kept\n[TextPerfectParam]\nMode=2\nScale=0.25 ; half of half\n");
  const ToolResult back = RunToolIn(dir_, "settings --set backmaterials=1", env);
  ASSERT_EQ(back.exit_code, 0) << back.err;
  EXPECT_TRUE(Has(back.out, "BackMaterials=1 (file)")) << back.out;
  EXPECT_EQ(ReadFileBytes(file),
            "; kept\n[TextPerfectParam]\nMode=2\nScale=0.25 ; half of half\n"
            "[Conversion]\nBackMaterials=1\n");
  const ToolResult bad = RunToolIn(dir_, "settings --set Colour=red", env);
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_TRUE(Has(bad.err, "unknown setting 'Colour'")) << bad.err;
}

TEST_F(SettingsTool, FallsBackToTheUserConfigurationFolder) {
  const struct {
    std::string env;
    fs::path expected;
  } cases[] = {
      {"-u TAVRIN3D_SETTINGS XDG_CONFIG_HOME=" + Quoted(dir_.path() / "cfg"),
       dir_.path() / "cfg" / "tavrin3d" / "Tavrin3DFileSketchup.dll.ini"},
      {"-u TAVRIN3D_SETTINGS -u XDG_CONFIG_HOME HOME=" + Quoted(dir_.path() / "home"),
       dir_.path() / "home" / ".config" / "tavrin3d" / "Tavrin3DFileSketchup.dll.ini"},
      {"TAVRIN3D_SETTINGS= XDG_CONFIG_HOME=relative HOME=" + Quoted(dir_.path() / "home"),
       dir_.path() / "home" / ".config" / "tavrin3d" / "Tavrin3DFileSketchup.dll.ini"},
  };
  for (const auto& c : cases) {
    const ToolResult run = RunToolIn(dir_, "settings", c.env);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(Has(run.out, "settings file: " + c.expected.string() + "\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "exists: no\n"));
    EXPECT_FALSE(fs::exists(c.expected.parent_path()));
  }
  // --set makes the folder, and conversions then read it.
  const ToolResult set = RunToolIn(dir_, "settings --set Scale=0.3", cases[0].env);
  ASSERT_EQ(set.exit_code, 0) << set.err;
  EXPECT_EQ(ReadFileBytes(cases[0].expected), "[TextPerfectParam]\nScale=0.3\n");
  EXPECT_TRUE(Has(RunToolIn(dir_, "settings", cases[0].env).out, "Scale=0.3 (file)"));
}

// Files that are no settings file: `settings`, `convert` and `optimize` warn with the cause
// and go on with the defaults; --set refuses with it and leaves the file as it was.
TEST_F(SettingsTool, OddSettingsFilesAreReportedAndNeverChanged) {
  const fs::path file = dir_.path() / "odd.ini";
  const std::string mode2 = "[TextPerfectParam]\nMode=2\n";
  const struct {
    const char* name;
    std::string bytes;  // empty: a directory
    const char* cause;
  } cases[] = {
      {"binary",
       std::string("\x7F"
                   "ELF\x02\x01\x01\0\0\0",
                   10) +
           mode2,
       "holds binary data, not a settings file"},
      {"over 1 MiB", mode2 + std::string(1 << 20, ';'),
       "is larger than 1 MiB, not a settings file"},
      {"directory", "", "is a directory, not a settings file"},
  };
  const std::string env = "TAVRIN3D_SETTINGS=" + Quoted(file);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(file);
    if (c.bytes.empty())
      fs::create_directories(file);
    else
      WriteFileBytes(file, c.bytes);
    const std::string warning =
        "tavrin3d: " + file.string() + ": warning: " + c.cause + ": the defaults apply\n";
    const ToolResult show = RunToolIn(dir_, "settings", env);
    EXPECT_EQ(show.exit_code, 0);
    EXPECT_TRUE(Has(show.out, "Mode=4 (default)\n")) << show.out;
    EXPECT_EQ(show.err, warning);
    for (const char* command : {"convert", "optimize"}) {
      const ToolResult run = RunToolIn(dir_, std::string(command) + " missing.dae", env);
      EXPECT_TRUE(Has(run.err, warning)) << command << "\n" << run.err;
    }
    const ToolResult set = RunToolIn(dir_, "settings --set Mode=3", env);
    EXPECT_EQ(set.exit_code, 1);
    EXPECT_TRUE(Has(set.err, "tavrin3d: " + file.string() + ": " + c.cause)) << set.err;
    if (c.bytes.empty())
      EXPECT_TRUE(fs::is_directory(file));
    else
      EXPECT_EQ(ReadFileBytes(file), c.bytes);
  }
}

// Eight processes set keys at once, two per key: each read-change-replace holds the lock,
// so every key ends up set (to one of its two values) and the rest of the file stays.
TEST_F(SettingsTool, ConcurrentSetsLoseNothing) {
  const fs::path file = dir_.path() / "shared.ini";
  const char* keys[] = {"Mode", "MaxPiex", "Scale", "BackMaterials"};
  std::string line = "cd " + Quoted(dir_.path()) + " && export TAVRIN3D_SETTINGS=" + Quoted(file) +
                     "; pids=; for i in 0 1; do";
  for (const char* key : keys)
    line += std::string(" '") + TAVRIN3D_TOOL_PATH + "' settings --set " + key +
            "=1$i >/dev/null 2>&1 & pids=\"$pids $!\";";
  line += " done; rc=0; for p in $pids; do wait $p || rc=1; done; exit $rc";
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    WriteFileBytes(file, "; kept\n");
    ASSERT_EQ(ExitCodeOf(std::system(line.c_str())), 0);
    const std::string text = ReadFileBytes(file);
    EXPECT_TRUE(text.starts_with("; kept\n")) << text;
    for (const char* key : keys) {
      const std::size_t at = text.find(std::string("\n") + key + "=");
      ASSERT_NE(at, std::string::npos) << key << " lost:\n" << text;
      const std::string value = text.substr(at + std::strlen(key) + 2, 3);
      EXPECT_TRUE(value == "10\n" || value == "11\n") << key << ": " << text;
    }
  }
}

// A settings path that is a link to nothing: --set writes the file the link names (the link
// stays a link) where that file's folder is there and the user's own; otherwise it refuses
// with the reason and changes nothing.
TEST_F(SettingsTool, SetThroughADanglingLinkWritesItsTargetOrRefuses) {
  const fs::path link = dir_.path() / "mine.ini";
  const fs::path others = dir_.path() / "others";
  fs::create_directories(dir_.path() / "mine");
  fs::create_directories(others);
  const bool given_away = ::chown(others.c_str(), 65534, 65534) == 0;
  const struct {
    const char* what;
    const char* target;   // as the link names it
    const char* refusal;  // empty: written
  } cases[] = {
      {"relative, in the user's folder", "mine/real.ini", ""},
      {"folder missing", "gone/real.ini", "whose folder is not there: No such file or directory"},
      {"another user's folder", "others/real.ini", "whose folder is not the user's own"},
  };
  const std::string env = "TAVRIN3D_SETTINGS=" + Quoted(link);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.target).starts_with("others") && !given_away) continue;
    fs::remove(link);
    fs::create_symlink(c.target, link);
    const ToolResult run = RunToolIn(dir_, "settings --set Mode=3", env);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), c.target);
    const fs::path target = dir_.path() / c.target;
    if (*c.refusal == 0) {
      EXPECT_EQ(run.exit_code, 0) << run.err;
      EXPECT_EQ(ReadFileBytes(target), "[TextPerfectParam]\nMode=3\n");
      continue;
    }
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(Has(run.err, "a link to " + target.string() + ", " + c.refusal)) << run.err;
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(fs::is_empty(others));
  }
}

}  // namespace
}  // namespace tavrin::testing
