// SPDX-License-Identifier: MIT
#include "platform/ini/ini_profile.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace tavrin::platform {
namespace {

class IniProfile : public ::testing::Test {
 protected:
  std::u16string Path() const { return dir_.U16("settings.ini"); }
  void Write(const std::string& text) {
    testing::WriteFileBytes(dir_.path() / "settings.ini", text);
  }
  std::string Read() const { return testing::ReadFileBytes(dir_.path() / "settings.ini"); }
  std::u16string Get(std::u16string_view section, std::u16string_view key) const {
    return GetProfileString(Path(), section, key, u"dflt", 30);
  }
  testing::TempDir dir_;
};

TEST_F(IniProfile, ReadsByTheProfileRules) {
  Write(
      "; comment = x\r\n"
      "[Other]\r\nMode=9\r\n"
      "  [ textperfectparam ]  \r\n"
      "  MODE  =   2  \r\n"
      "Quoted=\"  a b  \"\r\n"
      "Single='x'\r\n"
      "Lone=\"x\r\n"
      "Empty=\r\n"
      "Mode=3\r\n"
      "[TextPerfectParam]\r\nScale=0.25\r\n");
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"Mode", u"2"},          // case ignored, blanks trimmed, first one wins
      {u"quoted", u"  a b  "},  // one pair of quotes removed, what is inside kept
      {u"Single", u"x"},       {u"Lone", u"\"x"}, {u"Empty", u""},
      {u"Scale", u"dflt"},  // a second section of the same name is not read
      {u"Missing", u"dflt"},
  };
  for (const auto& [key, expected] : cases) {
    EXPECT_EQ(Get(u"TextPerfectParam", key), expected) << static_cast<int>(key[0]);
  }
  EXPECT_EQ(Get(u"Other", u"mode"), u"9");
  EXPECT_EQ(Get(u"Nowhere", u"Mode"), u"dflt");
}

TEST_F(IniProfile, ValuesKeepAtMostBufferSizeMinusOneCharacters) {
  Write("[S]\nK=" + std::string(40, '7') + "\n");
  EXPECT_EQ(GetProfileString(Path(), u"S", u"K", u"", 30), std::u16string(29, u'7'));
  EXPECT_EQ(GetProfileString(Path(), u"S", u"Q", std::u16string(35, u'd'), 30).size(), 29u);
}

TEST_F(IniProfile, MissingFileGivesDefaultsAndIsCreatedOnWrite) {
  EXPECT_EQ(Get(u"S", u"K"), u"dflt");
  ASSERT_TRUE(WriteProfileString(Path(), u"S", u"K", u"v"));
  EXPECT_EQ(Read(), "[S]\nK=v\n");
  EXPECT_FALSE(WriteProfileString(dir_.U16("no/such/folder.ini"), u"S", u"K", u"v"));
}

TEST_F(IniProfile, FileThatCannotBeReadIsNeverReplaced) {
  // Larger than any settings file: read as missing, but a write must not put one line in
  // place of everything it holds.
  const std::string big = "[S]\nK=v\n; " + std::string(2 << 20, 'x') + "\n";
  Write(big);
  EXPECT_EQ(Get(u"S", u"K"), u"dflt");
  EXPECT_FALSE(WriteProfileString(Path(), u"S", u"K", u"w"));
  EXPECT_EQ(Read(), big);
}

TEST_F(IniProfile, SeveralKeysFromOneReadWithItsProblem) {
  Write("[A]\nK=1\n[B]\nk = 2\nLong=" + std::string(40, '5') + "\n");
  const ProfileKey keys[] = {{u"A", u"K", u"d"},
                             {u"b", u"K", u"d"},
                             {u"A", u"Nope", u"d"},
                             {u"C", u"K", u"d"},
                             {u"B", u"Long", u"d"}};
  std::string problem = "stale";
  const std::vector<std::u16string> values = GetProfileStrings(Path(), keys, 30, &problem);
  const std::vector<std::u16string> expected = {u"1", u"2", u"d", u"d", std::u16string(29, u'5')};
  EXPECT_EQ(values, expected);
  EXPECT_EQ(problem, "");
  // A file that is no settings file: every default, and the reason, from the same read.
  Write("[A]\nK=1\n\x01\x02");
  EXPECT_EQ(GetProfileStrings(Path(), keys, 30, &problem), std::vector<std::u16string>(5, u"d"));
  EXPECT_EQ(problem, "holds binary data, not a settings file");
}

TEST_F(IniProfile, WritesChangeOneLineAndKeepTheRest) {
  Write("; keep me\r\n[A]\r\nx = 1\r\n\r\n[B]\r\n  Key = old ; trailing\r\ny=2\r\n");
  ASSERT_TRUE(WriteProfileString(Path(), u"b", u"KEY", u"new"));
  EXPECT_EQ(Read(), "; keep me\r\n[A]\r\nx = 1\r\n\r\n[B]\r\nKEY=new\r\ny=2\r\n");
  // A new key goes after the section's last entry, before the blank line.
  ASSERT_TRUE(WriteProfileString(Path(), u"A", u"z", u"3"));
  EXPECT_EQ(Read(), "; keep me\r\n[A]\r\nx = 1\r\nz=3\r\n\r\n[B]\r\nKEY=new\r\ny=2\r\n");
  // A new section goes at the end, with the file's line ends.
  ASSERT_TRUE(WriteProfileString(Path(), u"C", u"k", u""));
  EXPECT_EQ(Read(),
            "; keep me\r\n[A]\r\nx = 1\r\nz=3\r\n\r\n[B]\r\nKEY=new\r\ny=2\r\n[C]\r\nk=\r\n");
  EXPECT_EQ(Get(u"C", u"k"), u"");
}

TEST_F(IniProfile, ByteOrderMarksAndNonAsciiValuesSurvive) {
  Write("\xEF\xBB\xBF[S]\nName=caf\xC3\xA9\n");
  EXPECT_EQ(Get(u"S", u"Name"), u"caf\u00e9");
  ASSERT_TRUE(WriteProfileString(Path(), u"S", u"Other", u"1"));
  EXPECT_EQ(Read(), "\xEF\xBB\xBF[S]\nName=caf\xC3\xA9\nOther=1\n");

  // Saved as UTF-16: read as such, and written back as UTF-16, not with UTF-8 lines in it.
  auto utf16 = [](std::u16string_view text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) bytes += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    return bytes;
  };
  Write(utf16(u"[S]\r\nName=caf\u00e9\r\n"));
  EXPECT_EQ(Get(u"s", u"NAME"), u"caf\u00e9");
  ASSERT_TRUE(WriteProfileString(Path(), u"S", u"Other", u"1"));
  EXPECT_EQ(Read(), utf16(u"[S]\r\nName=caf\u00e9\r\nOther=1\r\n"));
  ASSERT_TRUE(WriteProfileString(Path(), u"T", u"K", u"\u00fc"));
  EXPECT_EQ(Read(), utf16(u"[S]\r\nName=caf\u00e9\r\nOther=1\r\n[T]\r\nK=\u00fc\r\n"));
}

}  // namespace
}  // namespace tavrin::platform
