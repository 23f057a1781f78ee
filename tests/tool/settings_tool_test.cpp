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

#include "image/image.h"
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
                         "Scale '0.25 ; half of half' is not a number as a whole; read as 0.25\n" +
                         prefix + "MaxPiex 0 is below 1: 1024 is used\n");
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

TEST_F(SettingsTool, SetRefusesValuesNoReductionCanUse) {
  const fs::path file = dir_.path() / "mine.ini";
  const std::string text = "[TextPerfectParam]\nMode=2\nScale=0.25\nMaxPiex=512\n";
  const std::string env = "TAVRIN3D_SETTINGS=" + Quoted(file);
  const std::string long_number(400, '9');
  const struct {
    std::string assignment, range;
  } cases[] = {
      {"Mode=7", "Mode must be a whole number from 1 to 4, not '7'"},
      {"Mode=0", "Mode must be a whole number from 1 to 4, not '0'"},
      {"mode=2x", "Mode must be a whole number from 1 to 4, not '2x'"},
      {"Scale=1.5", "Scale must be a number greater than 0 and less than 1, not '1.5'"},
      {"Scale=1", "Scale must be a number greater than 0 and less than 1, not '1'"},
      {"Scale=0", "Scale must be a number greater than 0 and less than 1, not '0'"},
      {"Scale=abc", "Scale must be a number greater than 0 and less than 1, not 'abc'"},
      {"MaxPiex=-5", "MaxPiex must be a whole number from 1 to 2147483647, not '-5'"},
      {"MaxPiex=0", "MaxPiex must be a whole number from 1 to 2147483647, not '0'"},
      {"MaxPiex=2147483648",
       "MaxPiex must be a whole number from 1 to 2147483647, not '2147483648'"},
      // A long value is cut in the message: one short line.
      {"MaxPiex=" + long_number, "MaxPiex must be a whole number from 1 to 2147483647, not '" +
                                     long_number.substr(0, 24) + "...'"},
      {"BackMaterials=yes", "BackMaterials must be a whole number (0: off, 1: on), not 'yes'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.assignment);
    WriteFileBytes(file, text);
    const ToolResult run = RunToolIn(dir_, "settings --set " + c.assignment, env);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "tavrin3d: settings: " + c.range + "\n");
    EXPECT_EQ(ReadFileBytes(file), text);
  }
  // The ends of each range are accepted.
  WriteFileBytes(file, text);
  for (const char* fine : {"Mode=1", "Mode=4", "Scale=0.999", "MaxPiex=1", "MaxPiex=2147483647"})
    EXPECT_EQ(RunToolIn(dir_, std::string("settings --set ") + fine, env).exit_code, 0) << fine;
  EXPECT_EQ(ReadFileBytes(file), "[TextPerfectParam]\nMode=4\nScale=0.999\nMaxPiex=2147483647\n");
}

TEST_F(SettingsTool, HandWrittenValuesNoReductionCanUseAreReplacedAndNamed) {
  // Mode 7, Scale 1.5 and MaxPiex -5 each give way to its default (4, 0.5, 1024), and every
  // command that reduces says so; the 600 x 100 image is then halved once by mode 4.
  const fs::path file = dir_.path() / "hand.ini";
  WriteFileBytes(file, "[TextPerfectParam]\nMode=7\nScale=1.5\nMaxPiex=-5\n");
  const std::string env = "TAVRIN3D_SETTINGS=" + Quoted(file);
  const std::string prefix = "tavrin3d: " + file.string() + ": warning: ";
  const std::string notes[] = {"Mode 7 is not a reduction mode (1 to 4): 4 is used",
                               "Scale 1.5 is not between 0 and 1 (both excluded): 0.5 is used",
                               "MaxPiex -5 is below 1: 1024 is used"};
  image::Image picture;
  picture.width = 2048;
  picture.height = 100;
  picture.channels = 3;
  picture.pixels.assign(std::size_t{2048} * 100 * 3, 90);
  std::string png;
  ASSERT_TRUE(image::EncodeImage(picture, image::Format::kPng, &png));
  WriteFileBytes(dir_.path() / "wide.png", png);
  for (const char* command : {"settings", "optimize wide.png"}) {
    SCOPED_TRACE(command);
    const ToolResult run = RunToolIn(dir_, command, env);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    for (const std::string& note : notes)
      EXPECT_TRUE(Has(run.err, prefix + note + "\n")) << run.err;
    EXPECT_FALSE(Has(run.out + run.err, "failed")) << run.out << run.err;
  }
  // 2048 is not below 1024: two halvings by mode 4 (JPEG data), 512 x 25.
  const std::string written = ReadFileBytes(dir_.path() / "wide.png");
  image::ImageInfo info;
  ASSERT_TRUE(image::ReadImageInfo(written.data(), written.size(), &info));
  EXPECT_EQ(info.format, image::Format::kJpeg);
  EXPECT_EQ(info.width, 512u);
  EXPECT_EQ(info.height, 25u);
  // An option given replaces the file's value, so only the others are named.
  WriteFileBytes(dir_.path() / "wide.png", png);
  const ToolResult with_mode = RunToolIn(dir_, "optimize --mode 2 wide.png", env);
  EXPECT_EQ(with_mode.exit_code, 0) << with_mode.err;
  EXPECT_FALSE(Has(with_mode.err, "Mode 7")) << with_mode.err;
  EXPECT_TRUE(Has(with_mode.err, notes[1])) << with_mode.err;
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
  // Two values of each key, both within its range: process i sets the i-th.
  const struct {
    const char* key;
    std::string values[2];
  } keys[] = {{"Mode", {"1", "2"}},
              {"MaxPiex", {"10", "11"}},
              {"Scale", {"0.1", "0.2"}},
              {"BackMaterials", {"10", "11"}}};
  std::string line = "cd " + Quoted(dir_.path()) + " && export TAVRIN3D_SETTINGS=" + Quoted(file) +
                     "; pids=; for i in 0 1; do";
  for (const auto& k : keys)
    line += std::string(" '") + TAVRIN3D_TOOL_PATH + "' settings --set " + k.key +
            "=$([ $i = 0 ] && echo " + k.values[0] + " || echo " + k.values[1] +
            ") >/dev/null 2>&1 & pids=\"$pids $!\";";
  line += " done; rc=0; for p in $pids; do wait $p || rc=1; done; exit $rc";
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    WriteFileBytes(file, "; kept\n");
    ASSERT_EQ(ExitCodeOf(std::system(line.c_str())), 0);
    const std::string text = ReadFileBytes(file);
    EXPECT_TRUE(text.starts_with("; kept\n")) << text;
    for (const auto& k : keys) {
      const std::string key(k.key);
      const std::size_t at = text.find("\n" + key + "=");
      ASSERT_NE(at, std::string::npos) << key << " lost:\n" << text;
      const std::string value = text.substr(at + key.size() + 2);
      EXPECT_TRUE(value.starts_with(k.values[0] + "\n") || value.starts_with(k.values[1] + "\n"))
          << key << ": " << text;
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
