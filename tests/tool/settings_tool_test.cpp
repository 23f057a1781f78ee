// SPDX-License-Identifier: MIT
// `tavrin3d settings`: reads without writing, names the file and the origin of each value,
// warns on text that is not a number; --set writes one value. The file comes from
// TAVRIN3D_SETTINGS, else the user's configuration folder (the build tree has no "sys").
#include <gtest/gtest.h>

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
  const std::string prefix = "tavrin3d: settings: '" + file.string() + "': warning: ";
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

}  // namespace
}  // namespace tavrin::testing
