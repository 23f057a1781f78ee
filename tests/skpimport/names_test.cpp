// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "skpimport/converter.h"
#include "skpimport/texture_names.h"

namespace tavrin {
namespace {

// Checks the text rules that a conversion applies to names: character replacement, the skipping of
// definitions, and the making of unique texture file names. The tests pass literal names to one
// function at a time and compare exact results, without files or shared state.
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
  for (const auto& c : cases) EXPECT_EQ(SanitizeName(c.in), c.out);
}

// The prefix includes its '#', so "Rodeo#" alone is skipped but "Rodeo 7" is not. "Derrick" must
// match whole: "Derrick1" is kept.
TEST(SkipRule, PrefixAndScaleFigureOrdinalCaseSensitive) {
  EXPECT_EQ(kScaleFigureName.size(), 7u);
  const struct {
    std::u16string name;
    bool skipped;
  } cases[] = {
      {u"Rodeo#7", true},   {u"Rodeo#", true},    {u"Derrick", true},  {u"rodeo#7", false},
      {u"Derrick1", false}, {u"Rode", false},     {u"derrick", false}, {u"", false},
      {u"Rodeo 7", false},  {u"xRodeo#7", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsSkippedDefinition(c.name), c.skipped) << std::string(c.name.begin(), c.name.end());
  }
}

// What follows the last slash or backslash is kept. If that is empty, "." or "..", the name
// becomes "texture"; "..." is an ordinary name.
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
  for (const auto& c : cases) EXPECT_EQ(TextureFileComponent(c.in), c.out);
}

// Each counter goes into the name that was just refused: with brick1.jpg taken too, 2 is inserted
// after the 1, giving brick12.jpg and not brick2.jpg.
TEST(TextureNames, RenumberingInsertsEachCounterBeforeTheLastDot) {
  std::vector<std::u16string> taken;
  for (const char16_t* expected : {u"brick.jpg", u"brick1.jpg", u"brick12.jpg", u"brick123.jpg"}) {
    const std::u16string name = UniqueTextureName(u"brick.jpg", taken);
    EXPECT_EQ(name, expected);
    taken.push_back(name);
  }
  EXPECT_EQ(UniqueTextureName(u"brick", {u"brick"}), u"brick1");
  EXPECT_EQ(UniqueTextureName(u"a.b.png", {u"a.b.png"}), u"a.b1.png");
  EXPECT_EQ(UniqueTextureName(u"Brick.jpg", {u"brick.jpg"}), u"Brick.jpg");  // case counts
}

}  // namespace
}  // namespace tavrin
