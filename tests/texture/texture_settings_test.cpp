// SPDX-License-Identifier: MIT
#include "texture/texture_settings.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ini/ini_profile.h"
#include "testkit/hooks.h"
#include "tests/support/temp_dir.h"

namespace tavrin::texture {
namespace {

// A host layout: <root>/bin/x64 holds the library, <root>/sys the settings file.
class TextureSettings : public ::testing::Test {
 protected:
  // The settings path is derived from the module folder, so the folder is redirected before a test
  // can ask for it. The variables are noted before they are cleared, because either one could
  // steer the lookup away from the test's own files.
  void SetUp() override {
    std::filesystem::create_directories(dir_.path() / "bin" / "x64");
    std::filesystem::create_directories(dir_.path() / "sys");
    testkit::SetModuleFolderForTesting(dir_.U16("bin/x64"));
    for (const char* name : {"TAVRIN3D_SETTINGS", "XDG_CONFIG_HOME"}) {
      const char* value = std::getenv(name);
      // The text from getenv may no longer be valid once the environment changes, so it is copied
      // before the variable is removed.
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
    // Never the user's own folder, should a rule fall through to it.
    ::setenv("XDG_CONFIG_HOME", (dir_.path() / "xdg").c_str(), 1);
  }
  void TearDown() override {
    testkit::SetModuleFolderForTesting(u"");
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name, value->c_str(), 1);
      else
        ::unsetenv(name);
    }
    // Never the user's own folder, should a rule fall through to it.
    ::setenv("XDG_CONFIG_HOME", (dir_.path() / "xdg").c_str(), 1);
  }
  // The same place that the library reaches as bin/x64/../../sys, written without the detour.
  std::filesystem::path File() const {
    return dir_.path() / "sys" / "Tavrin3DFileSketchup.dll.ini";
  }
  // The nines are no defaults, so a field that is not filled in stands out. This call can also
  // write: keys missing from the file are added to it, which matters to tests that look at the
  // bytes afterwards.
  TexturePerfectParam Load() {
    TexturePerfectParam p{9.0, 9, 9};
    LoadTextureSettings(&p);
    return p;
  }
  // The fallback text tells a missing key from one with an empty value.
  std::u16string Stored(const char16_t* key) {
    return platform::GetProfileString(GetSettingsPath(), u"TextPerfectParam", key, u"<none>", 100);
  }
  testing::TempDir dir_;
  // An empty optional means that the variable was not set, which is different from being set to an
  // empty text. The names are string literals, so the plain pointers stay valid.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(TextureSettings, PathIsTwoFoldersUpInSys) {
  // The path is compared as text: the two dots stay in it and are not resolved.
  EXPECT_EQ(GetSettingsPath(), dir_.U16("bin/x64") + u"/../../sys/Tavrin3DFileSketchup.dll.ini");
}

TEST_F(TextureSettings, EnvironmentNamesTheFile) {
  testing::WriteFileBytes(dir_.path() / "own.ini", "[TextPerfectParam]\nMode=1\n");
  ::setenv("TAVRIN3D_SETTINGS", (dir_.path() / "own.ini").c_str(), 1);
  SettingsSource source = SettingsSource::kNone;
  EXPECT_EQ(GetSettingsPath(&source), dir_.U16("own.ini"));
  EXPECT_EQ(source, SettingsSource::kEnvironment);
  EXPECT_EQ(Load().Mode, 1);
  // With the variable set, the usual place is not touched, not even to store defaults.
  EXPECT_FALSE(std::filesystem::exists(File()));
}

TEST_F(TextureSettings, WithoutTheHostsSysFolderTheUserConfigurationFolderServes) {
  // Without this folder the rule for the host's layout does not apply, and the lookup moves on to
  // the user's configuration folder.
  std::filesystem::remove_all(dir_.path() / "sys");
  ::setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
  SettingsSource source = SettingsSource::kNone;
  EXPECT_EQ(GetSettingsPath(&source), dir_.U16("config/tavrin3d/Tavrin3DFileSketchup.dll.ini"));
  EXPECT_EQ(source, SettingsSource::kUserConfig);
  // A conversion's read makes no folder; one written by the user is read.
  EXPECT_EQ(Load().Mode, 4);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "config"));
  std::string error;
  // Unlike a read, an explicit write creates the missing folder and the file.
  ASSERT_TRUE(WriteTextureSetting(u"Mode", u"3", &error)) << error;
  // This has to come before the next Load, which adds Scale to the file and would make from_file
  // true for it.
  const SettingsReading reading = ReadTextureSettings();
  EXPECT_TRUE(reading.exists);
  EXPECT_TRUE(reading.mode.from_file);
  EXPECT_FALSE(reading.scale.from_file);
  EXPECT_EQ(Load().Mode, 3);  // and the keys it lacked are added
  // Mode comes first because it was already there; the added keys follow it.
  EXPECT_EQ(testing::ReadFileBytes(dir_.path() / "config/tavrin3d/Tavrin3DFileSketchup.dll.ini"),
            "[TextPerfectParam]\nMode=3\nMaxPiex=1024\nScale=0.5\n");
}

TEST_F(TextureSettings, NoFileGivesDefaultsAndWritesThemBack) {
  const TexturePerfectParam p = Load();
  EXPECT_EQ(p.Mode, 4);
  EXPECT_EQ(p.MaxPiex, 1024);
  EXPECT_EQ(p.Scale, 0.5);
  // When all keys are missing they are added in the order MaxPiex, Scale, Mode.
  EXPECT_EQ(testing::ReadFileBytes(File()),
            "[TextPerfectParam]\nMaxPiex=1024\nScale=0.5\nMode=4\n");
}

TEST_F(TextureSettings, PartialFileIsCompletedAndValuesParsed) {
  testing::WriteFileBytes(File(), "[Other]\nA=1\n[TextPerfectParam]\nMode=2\n");
  TexturePerfectParam p = Load();
  EXPECT_EQ(p.Mode, 2);
  EXPECT_EQ(p.MaxPiex, 1024);
  EXPECT_EQ(p.Scale, 0.5);
  // Missing keys go to the end of their own section, and the other section keeps its place and
  // content.
  EXPECT_EQ(testing::ReadFileBytes(File()),
            "[Other]\nA=1\n[TextPerfectParam]\nMode=2\nMaxPiex=1024\nScale=0.5\n");

  // A default stands in only for a missing key. One that is present but holds no number reads as
  // 0, and 800px keeps its leading digits.
  testing::WriteFileBytes(File(), "[TextPerfectParam]\nMaxPiex=800px\nScale=abc\nMode=\n");
  p = Load();
  EXPECT_EQ(p.MaxPiex, 800);
  EXPECT_EQ(p.Scale, 0.0);
  EXPECT_EQ(p.Mode, 0);
  EXPECT_EQ(Stored(u"Mode"), u"");  // the empty text is written back unchanged
}

TEST_F(TextureSettings, LongValuesAreReadCutTo29AndNeverStoredCut) {
  // The text has 43 characters. Cut to 29 it still reads as about 0.1556, so the number hardly
  // changes, but storing the cut text would lose digits.
  const std::string long_scale = "0.1" + std::string(40, '5');
  const std::string text =
      "[TextPerfectParam]\nScale=" + long_scale + " ; a note\nMode=2\nMaxPiex=9\n";
  testing::WriteFileBytes(File(), text);
  const TexturePerfectParam p = Load();
  EXPECT_NEAR(p.Scale, 0.1555, 1e-3);
  // Every key was there: nothing is written, the value and the note after it stay.
  EXPECT_EQ(testing::ReadFileBytes(File()), text);
}

TEST_F(TextureSettings, ReadOnlyFileIsNeverReplaced) {
  testing::WriteFileBytes(File(), "[TextPerfectParam]\nMode=2\n");
  ::chmod(File().c_str(), 0444);
  EXPECT_EQ(Load().Mode, 2);
  // MaxPiex and Scale are missing here, yet they are not added, and the value that is there is
  // still used.
  EXPECT_EQ(testing::ReadFileBytes(File()), "[TextPerfectParam]\nMode=2\n");
}

TEST_F(TextureSettings, UnwritableFolderStillGivesValues) {
  // The lookup then falls through to the xdg folder named in SetUp, which does not exist either.
  // Defaults come back, and the sys folder is not made again.
  std::filesystem::remove_all(dir_.path() / "sys");
  const TexturePerfectParam p = Load();
  EXPECT_EQ(p.Mode, 4);
  EXPECT_FALSE(std::filesystem::exists(File()));
}

TEST(SettingNumbers, ParseLikeTheCRuntimeWithoutLocale) {
  // Leading blanks and one sign are accepted, then digits up to the first other character. A blank
  // after the sign ends the number before it starts, so "- 5" is 0. Values out of range stop at
  // the limits of 32 bits and do not wrap.
  const std::pair<const char16_t*, std::int32_t> ints[] = {
      {u"800px", 800},
      {u"abc", 0},
      {u"  -12", -12},
      {u"+7", 7},
      {u"", 0},
      {u"- 5", 0},
      {u"4.9", 4},
      {u"99999999999", INT32_MAX},
      {u"-99999999999", INT32_MIN},
  };
  for (const auto& [text, value] : ints) EXPECT_EQ(ParseSettingInt(text), value) << value;
  // The decimal sign is a point whatever the locale, so "2,5" gives 2. The word "inf" is not
  // accepted, and an exponent without digits is ignored. Too large becomes infinity and 1e-999
  // becomes 0, while 1e-310 keeps its denormal value.
  const std::pair<const char16_t*, double> doubles[] = {
      {u"0.5", 0.5},        {u" .25x", 0.25},       {u"-1.5e1", -15.0}, {u"abc", 0.0},
      {u"inf", 0.0},        {u"2,5", 2.0},          {u"1e", 1.0},       {u"+3", 3.0},
      {u"1e999", HUGE_VAL}, {u"-1e999", -HUGE_VAL}, {u"1e-999", 0.0},   {u"1e-310", 1e-310},
  };
  for (const auto& [text, value] : doubles) EXPECT_EQ(ParseSettingDouble(text), value) << value;
}

// "BackMaterials" of section "Conversion": read as a whole integer, 0 by default; reading it
// (as a conversion does, and with the texture keys) writes nothing.
struct BackMaterialsCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  const char* file;  // nullptr: no settings file
  bool on;
  // True as soon as the key is present in its section, even when its text is no number.
  bool from_file;
  // Also true when the key is missing, because the default then applies.
  bool parses;
};

// The first base supplies the folders and the environment, the second the parameter, so these
// tests run in the same host layout as the plain ones.
class BackMaterialsSetting : public TextureSettings,
                             public ::testing::WithParamInterface<BackMaterialsCase> {};

TEST_P(BackMaterialsSetting, ReadWithoutWriting) {
  const BackMaterialsCase& c = GetParam();
  if (c.file) testing::WriteFileBytes(File(), c.file);
  // The setting is read in both ways before the file is looked at, so a write by either of them
  // would show below.
  EXPECT_EQ(ReadBackMaterialsSetting(), c.on);
  const SettingsReading r = ReadTextureSettings();
  EXPECT_EQ(r.back_materials_on, c.on);
  EXPECT_EQ(r.back_materials.from_file, c.from_file);
  EXPECT_EQ(r.back_materials.parses, c.parses);
  if (c.file)
    EXPECT_EQ(testing::ReadFileBytes(File()), c.file);
  else
    EXPECT_FALSE(std::filesystem::exists(File()));
}

// Any integer other than 0 switches it on, and section and key match without regard to case. Text
// that is no integer leaves it off, but is reported through parses. The same key in another
// section does not count.
INSTANTIATE_TEST_SUITE_P(
    Cases, BackMaterialsSetting,
    ::testing::Values(
        BackMaterialsCase{"NoFile", nullptr, false, false, true},
        BackMaterialsCase{"NoSection", "[TextPerfectParam]\nMode=2\n", false, false, true},
        BackMaterialsCase{"On", "[Conversion]\nBackMaterials=1\n", true, true, true},
        BackMaterialsCase{"Off", "[Conversion]\nBackMaterials=0\n", false, true, true},
        BackMaterialsCase{"AnyOtherInteger", "[conversion]\n backmaterials = 2 \n", true, true,
                          true},
        BackMaterialsCase{"NotANumber", "[Conversion]\nBackMaterials=yes\n", false, true, false},
        BackMaterialsCase{"OtherSection", "[TextPerfectParam]\nBackMaterials=1\n", false, false,
                          true}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(TextureSettings, BackMaterialsIsSetInItsOwnSection) {
  testing::WriteFileBytes(File(), "[TextPerfectParam]\nMode=2\n");
  std::string error;
  // The key alone decides the section, and it is stored in its usual spelling, not as it was typed
  // here.
  ASSERT_TRUE(WriteTextureSetting(u"backmaterials", u"1", &error)) << error;
  EXPECT_EQ(testing::ReadFileBytes(File()),
            "[TextPerfectParam]\nMode=2\n[Conversion]\nBackMaterials=1\n");
  EXPECT_TRUE(ReadBackMaterialsSetting());
  // A conversion's texture settings complete their own section only.
  Load();
  // The added keys go before the Conversion section, not to the end of the file, where they would
  // belong to the wrong section.
  EXPECT_EQ(testing::ReadFileBytes(File()),
            "[TextPerfectParam]\nMode=2\nMaxPiex=1024\nScale=0.5\n[Conversion]\n"
            "BackMaterials=1\n");
}

// ASCII text as UTF-16 little-endian with its byte order mark.
std::string Utf16WithMark(const std::string& ascii) {
  // Each character becomes its own byte followed by a zero byte, which is right only for ASCII.
  std::string bytes = "\xFF\xFE";
  for (char c : ascii) {
    bytes.push_back(c);
    bytes.push_back('\0');
  }
  return bytes;
}

// A file that is no settings file is read as none: the defaults apply, the reading names
// the cause, and neither a conversion's completion nor --set changes a byte of it.
TEST_F(TextureSettings, OddFilesAreNotReadAndNeverChanged) {
  const std::string mode2 = "[TextPerfectParam]\nMode=2\n";
  // The binary case gives its length of 10, because the text holds zero bytes that would otherwise
  // end it early. The large case is filled up to 1048577 bytes, one more than 1 MiB. Each holds a
  // valid Mode=2, so getting 4 proves that the file was not used.
  const struct {
    const char* name;
    std::string bytes;  // empty: a directory in the file's place
    const char* problem;
    int mode;
  } cases[] = {
      {"binary",
       std::string("\x7F"
                   "ELF\x02\x01\x01\0\0\0",
                   10) +
           mode2,
       "holds binary data, not a settings file", 4},
      {"over 1 MiB", mode2 + std::string((1 << 20) - mode2.size() + 1, ';'),
       "is larger than 1 MiB, not a settings file", 4},
      {"directory", "", "is a directory, not a settings file", 4},
      // Text, though not ASCII alone: UTF-16 with its mark, a tab, the old end-of-file mark.
      {"UTF-16", Utf16WithMark(mode2), "", 2},
      {"tab and end mark", "[TextPerfectParam]\n\tMode=2\n\x1A", "", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before may have left a directory here, which a plain write could not replace.
    std::filesystem::remove_all(File());
    if (c.bytes.empty())
      std::filesystem::create_directories(File());
    else
      testing::WriteFileBytes(File(), c.bytes);
    EXPECT_EQ(ReadTextureSettings().problem, c.problem);
    EXPECT_EQ(Load().Mode, c.mode);
    // Readable files stop here: Load has just added the missing keys to them, so their bytes are
    // no longer those of the case.
    if (*c.problem == '\0') continue;
    std::string error;
    EXPECT_FALSE(WriteTextureSetting(u"Mode", u"3", &error));
    // The refused write names the same cause as the reading does.
    EXPECT_NE(error.find(c.problem), std::string::npos) << error;
    if (c.bytes.empty())
      EXPECT_TRUE(std::filesystem::is_directory(File()));
    else
      EXPECT_EQ(testing::ReadFileBytes(File()), c.bytes);
  }
}

TEST(UsableTextureParam, ReplacesEachValueNoReductionCanUseByItsDefault) {
  // NaN is neither below nor above a bound, so a check written only to reject values outside the
  // range would let it through.
  const double nan = std::nan("");
  const struct {
    TexturePerfectParam in, out;
    // One note for each replaced value, so the last case, with all three out of range, gives
    // three.
    std::size_t notes;
  } cases[] = {
      {{0.5, 1024, 4}, {0.5, 1024, 4}, 0},
      {{0.999, 1, 1}, {0.999, 1, 1}, 0},  // the ends of the ranges
      {{0.25, 512, 0}, {0.25, 512, 4}, 1},
      {{0.25, 512, 5}, {0.25, 512, 4}, 1},
      {{1.0, 512, 2}, {0.5, 512, 2}, 1},
      {{0.0, 512, 2}, {0.5, 512, 2}, 1},
      {{-0.5, 512, 2}, {0.5, 512, 2}, 1},
      {{nan, 512, 2}, {0.5, 512, 2}, 1},
      {{0.25, 0, 2}, {0.25, 1024, 2}, 1},
      {{1e308, INT32_MIN, -1}, {0.5, 1024, 4}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.in.Scale) + " " + std::to_string(c.in.MaxPiex) + " " +
                 std::to_string(c.in.Mode));
    std::vector<std::string> notes;
    // Mode must be 1 to 4, MaxPiex at least 1, and Scale strictly between 0 and 1. Each value is
    // judged on its own, so a bad one does not reset the good ones. Mode 0, which ReduceTexture
    // takes as no reduction, is replaced by 4 here.
    const TexturePerfectParam out = UsableTextureParam(c.in, &notes);
    EXPECT_EQ(out.Scale, c.out.Scale);
    EXPECT_EQ(out.MaxPiex, c.out.MaxPiex);
    EXPECT_EQ(out.Mode, c.out.Mode);
    EXPECT_EQ(notes.size(), c.notes);
    for (const std::string& note : notes) EXPECT_LT(note.size(), 80u) << note;  // one short line
  }
}

}  // namespace
}  // namespace tavrin::texture
