// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>

#include "skpimport/converter.h"
#include "skpimport/texture_names.h"

namespace tavrin::skpimport {
namespace {

// Replacement is one character for one: underscore becomes '-', dot '@' and space '#', so the
// length never changes. None of the three results is itself replaced, so sanitizing a name twice
// gives the same name as once.
TEST(SanitizeName, ReplacesUnderscoreDotAndSpaceInPlace) {
  const struct {
    std::u16string in, out;
  } cases[] = {
      {u"a_b.c d", u"a-b@c#d"},
      {u"Red Brick_2", u"Red#Brick-2"},
      {u"plain", u"plain"},
      {u"", u""},
      {u"a-b@c#d", u"a-b@c#d"},  // already replaced characters stay
      {u"my house.skp", u"my#house@skp"},
      {u"__..  ", u"--@@##"},
  };
  for (const auto& c : cases) EXPECT_EQ(skpimport::SanitizeName(c.in), c.out);
}

// "Rodeo#" matches as a prefix, with or without a number after it, while "Derrick" must be the
// whole name. The rule expects sanitized names: "Rodeo 7" passes until its space has become '#'.
TEST(SkipRule, PrefixAndScaleFigureOrdinalCaseSensitive) {
  EXPECT_EQ(skpimport::kScaleFigureName.size(), 7u);
  const struct {
    std::u16string name;
    bool skipped;
  } cases[] = {
      {u"Rodeo#7", true},   {u"Rodeo#", true},    {u"Derrick", true},  {u"rodeo#7", false},
      {u"Derrick1", false}, {u"Rode", false},     {u"derrick", false}, {u"", false},
      {u"Rodeo 7", false},  {u"xRodeo#7", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(skpimport::IsSkippedDefinition(c.name), c.skipped)
        << std::string(c.name.begin(), c.name.end());
  }
}

// Both slash kinds separate folders, and what follows the last one is kept. An empty rest, "." or
// ".." gives "texture"; "..." is an ordinary file name and stays.
TEST(TextureNames, FileComponentNeverLeavesTheFolder) {
  const struct {
    std::u16string in, out;
  } cases[] = {
      {u"brick.jpg", u"brick.jpg"},
      {u"C:\\Users\\me\\brick.jpg", u"brick.jpg"},
      {u"models/house/brick.jpg", u"brick.jpg"},
      {u"../../etc/passwd", u"passwd"},
      {u"..\\..\\x.png", u"x.png"},
      {u"", u"texture"},
      {u".", u"texture"},
      {u"..", u"texture"},
      {u"dir/", u"texture"},
      {u"a/..", u"texture"},
      {u"...", u"..."},
  };
  for (const auto& c : cases) EXPECT_EQ(skpimport::TextureFileComponent(c.in), c.out);
}

TEST(TextureNames, RenumberingInsertsEachCounterBeforeTheLastDot) {
  std::vector<std::u16string> taken;
  for (const char16_t* expected : {u"brick.jpg", u"brick1.jpg", u"brick12.jpg", u"brick123.jpg"}) {
    const std::u16string name = skpimport::UniqueTextureName(u"brick.jpg", taken);
    EXPECT_EQ(name, expected);
    // Each result must join the taken names, since the next call walks the same chain: brick.jpg,
    // brick1.jpg, then 2 inserted after the 1.
    taken.push_back(name);
  }
  // Without a dot the counter goes at the end.
  EXPECT_EQ(skpimport::UniqueTextureName(u"brick", {u"brick"}), u"brick1");
  EXPECT_EQ(skpimport::UniqueTextureName(u"a.b.png", {u"a.b.png"}), u"a.b1.png");
  EXPECT_EQ(skpimport::UniqueTextureName(u"Brick.jpg", {u"brick.jpg"}),
            u"Brick.jpg");  // case counts
}

TEST(TextureNames, ManyImagesOfOneNameStayWritable) {
  // The chained numbers pass 255 bytes at the 120th image called tex.png; from there the
  // names carry one counter, and every name stays distinct.
  std::vector<std::u16string> taken;
  for (int i = 0; i < 400; ++i) {
    const std::u16string name = skpimport::UniqueTextureName(u"tex.png", taken);
    // The names are ASCII, so UTF-16 units and bytes count the same.
    ASSERT_LE(name.size(), 255u) << i;
    ASSERT_EQ(std::find(taken.begin(), taken.end(), name), taken.end()) << i;
    if (i == 3) {
      EXPECT_EQ(name, u"tex123.png");
    }
    // Chaining 1 to 119 would take 249 digits, 256 characters with "tex" and ".png".
    if (i == 119) {
      EXPECT_EQ(name, u"tex120.png");
    }
    taken.push_back(name);
  }
  // The next single counter, 123, would repeat the chained tex123.png from i == 3, so it has to be
  // passed over.
  EXPECT_EQ(taken[121], u"tex122.png");
  // A reported name that is already too long is left to fail as it would.
  const std::u16string huge(300, u'x');
  EXPECT_EQ(skpimport::UniqueTextureName(huge, {huge}), huge + u"1");
}

}  // namespace
}  // namespace tavrin::skpimport
