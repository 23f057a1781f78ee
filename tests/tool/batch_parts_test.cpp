// SPDX-License-Identifier: MIT
// A batch's parts, list lines and output folders, as functions: every process that reads
// the same list must compute the same ones.
#include <gtest/gtest.h>

#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "tools/tavrin3d/batch/model_list.h"
#include "tools/tavrin3d/batch/placement.h"
#include "tools/tavrin3d/batch/shard.h"

namespace tavrin::tool::batch {
namespace {

// Checks the rules by which separate processes cut one list into parts and choose output folders,
// without starting the tool. The shard tests call ParseShard and PartsOf on worked cases and on
// one seeded random list. The list tests pass text through a memory stream to ReadListLines and
// resolve paths with PathOf and ListFolder, and the placement test gives ready-made entries to
// PlaceEntries and reads back keys and problems. The tests share no state, so their order is free.
TEST(BatchShard, ParsesKOfNAndNamesTheRuleOtherwise) {
  const struct {
    const char* text;
    bool ok;
    std::uint64_t index, count;
  } cases[] = {
      {"0/1", true, 0, 1},
      {"2/3", true, 2, 3},
      {"1048575/1048576", true, 1048575, 1048576},
      {"3/3", false, 0, 0},
      {"-1/4", false, 0, 0},
      {"a/b", false, 0, 0},
      {"1/0", false, 0, 0},
      {"1", false, 0, 0},
      {"1/2/3", false, 0, 0},
      {" 1/2", false, 0, 0},
      {"1/2 ", false, 0, 0},
      {"/2", false, 0, 0},
      {"0/1048577", false, 0, 0},
      {"0/99999999999999999999", false, 0, 0},
  };
  for (const auto& c : cases) {
    Shard shard;
    std::string reason;
    EXPECT_EQ(ParseShard(c.text, &shard, &reason), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(shard.index, c.index) << c.text;
      EXPECT_EQ(shard.count, c.count) << c.text;
    } else {
      // Looks just for the letter N: a refusal has to state the rule in terms of N, while the rest
      // of its wording stays free.
      EXPECT_NE(reason.find("N"), std::string::npos) << c.text << ": " << reason;
    }
  }
}

TEST(BatchShard, CutsConsecutiveRunsByWeight) {
  // Worked out by hand: an entry weighs its size plus one and goes to part
  // floor(N * weight before it / whole weight).
  const struct {
    std::vector<std::uint64_t> sizes;
    std::uint64_t parts;
    // One part index per entry, in list order. For sizes {0, 0, 0} and 5 parts each entry weighs 1
    // and the whole is 3, so floor(0), floor(5/3) and floor(10/3) give 0, 1, 3; parts 2 and 4 stay
    // empty.
    std::vector<std::uint64_t> expected;
  } cases[] = {
      {{}, 3, {}},
      {{5}, 3, {0}},
      {{9, 9, 9, 9}, 2, {0, 0, 1, 1}},              // weights 10, whole 40: 0, 10, 20, 30
      {{99, 0, 0, 0}, 2, {0, 1, 1, 1}},             // 0, 100, 101, 102 of 103
      {{0, 0, 0, 0, 0, 0}, 3, {0, 0, 1, 1, 2, 2}},  // empty files spread too
      {{0, 0, 0}, 5, {0, 1, 3}},                    // 0, 5/3, 10/3
      {{1ull << 60, 1}, 2, {0, 1}},                 // a huge size weighs 2^48 + 1
  };
  // In the row with the huge size, 2 * (2^48 + 1) / (2^48 + 3) falls just below 2, so the second
  // entry still lands in part 1, the last one.
  for (const auto& c : cases) EXPECT_EQ(PartsOf(c.sizes, c.parts), c.expected);
}

TEST(BatchShard, PartsAreCompleteDisjointAndWithinOneEntryOfTheirShare) {
  // The fixed seed makes a failure repeat with the same build.
  std::mt19937_64 random(7);
  std::vector<std::uint64_t> sizes(1000);
  for (std::uint64_t& size : sizes)
    size = random() % 5'000'000 + (random() % 50 == 0 ? 1u << 30 : 0);
  // The added count is the "plus one" in each entry's weight. The typed start value matters:
  // accumulate sums in the type of that argument, and a plain 0 would add up in int and overflow.
  const std::uint64_t whole =
      std::accumulate(sizes.begin(), sizes.end(), std::uint64_t{0}) + sizes.size();
  // 1500 parts for 1000 entries leaves at least 500 parts empty, and an entry with 2^30 added then
  // outweighs a whole share.
  for (const std::uint64_t parts : {1u, 2u, 7u, 64u, 1500u}) {
    const std::vector<std::uint64_t> part = PartsOf(sizes, parts);
    ASSERT_EQ(part.size(), sizes.size());
    std::vector<std::uint64_t> weight(parts, 0);
    std::uint64_t largest_in = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      // Has to stop the test, since part[i] indexes `weight` below.
      ASSERT_LT(part[i], parts);
      if (i > 0) {
        EXPECT_LE(part[i - 1], part[i]) << "runs of consecutive entries";
      }
      weight[part[i]] += sizes[i] + 1;
      largest_in = std::max(largest_in, sizes[i] + 1);
    }
    // A part takes the entries whose weight before them falls inside its share, so it can overrun
    // the share by less than its last entry. The + 1 makes up for the fraction lost in whole /
    // parts.
    for (std::uint64_t k = 0; k < parts; ++k)
      EXPECT_LE(weight[k], whole / parts + 1 + largest_in) << k << " of " << parts;
  }
}

std::vector<Entry> ReadLines(const std::string& text) {
  // The stream is opened for reading alone, so the const_cast leads to no write into `text`.
  // Passing the size instead of relying on a terminator lets a NUL inside the text reach the
  // reader.
  std::FILE* in = ::fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  std::vector<Entry> entries;
  ReadListLines(in, &entries);
  std::fclose(in);
  return entries;
}

TEST(BatchList, ReadsPathsSizesAndLineNumbers) {
  const std::string long_name(10'000, 'n');
  const std::string text =
      "\xEF\xBB\xBF"
      "a.dae\n\n# a comment\r\nsub/b.dae\t12\r\n/abs/c.dae\n" +
      long_name + "\n" + std::string(70'000, 'x') + "\nx" + std::string(1, '\0') +
      "y.dae\nsize\tten\nlast.kmz";
  const std::vector<Entry> entries = ReadLines(text);
  const struct {
    std::string model, path;
    std::size_t line;
    bool has_bytes;
    std::uint64_t bytes;
    std::string problem;  // part of it; empty: none
  } expected[] = {
      {"a.dae", "/lists/a.dae", 1, false, 0, ""},
      {"sub/b.dae", "/lists/sub/b.dae", 4, true, 12, ""},
      {"/abs/c.dae", "/abs/c.dae", 5, false, 0, ""},
      {long_name, "/lists/" + long_name, 6, false, 0, ""},
      {"", "", 7, false, 0, "longer than 65536 bytes"},
      {"", "", 8, false, 0, "NUL"},
      {"size", "", 9, false, 0, "not a size in bytes"},
      {"last.kmz", "/lists/last.kmz", 10, false, 0, ""},
  };
  ASSERT_EQ(entries.size(), std::size(expected));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = expected[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i].line, e.line);
    // For a bad line just the line number and the problem are compared; the other columns of its
    // row are not.
    if (e.problem.empty()) {
      EXPECT_EQ(entries[i].problem, "");
      EXPECT_EQ(entries[i].model, e.model);
      EXPECT_EQ(PathOf(entries[i], "/lists/"), e.path);
      EXPECT_EQ(entries[i].has_bytes, e.has_bytes);
      EXPECT_EQ(entries[i].bytes, e.bytes);
    } else {
      EXPECT_NE(entries[i].problem.find(e.problem), std::string::npos) << entries[i].problem;
    }
  }
}

TEST(BatchList, RelativeLinesLieInTheListsFolder) {
  const struct {
    const char *list, *folder;
  } cases[] = {{"lists/models.txt", "lists/"}, {"models.txt", ""}, {"-", ""}, {"/m.txt", "/"}};
  // The folder keeps its trailing slash, so "lists/" and "a.dae" join to "lists/a.dae" as they
  // are. An empty folder leaves a relative path to the working folder.
  for (const auto& c : cases) EXPECT_EQ(ListFolder(c.list), c.folder) << c.list;
  Entry line;
  line.model = "a.dae";
  line.line = 3;
  EXPECT_EQ(PathOf(line, "lists/"), "lists/a.dae");
  line.line = 0;  // from the command line: the working folder's
  EXPECT_EQ(PathOf(line, "lists/"), "a.dae");
}

// `line` should be 1 or more for a list entry, since 0 marks one from the command line, whose path
// ignores the list's folder.
Entry Listed(const std::string& model, std::uint32_t line) {
  Entry entry;
  entry.model = model;
  entry.line = line;
  return entry;
}

// The earlier entry keeps its folder and the later one is refused, whichever of the two would
// contain the other: "p" beats "p/q.dae", and "r/s.dae" beats "r".
TEST(BatchPlacement, FolderKeysAndRefusalsFollowTheWholeListInOrder) {
  const struct {
    const char* name;
    Layout layout;
    std::vector<std::string> models;
    std::vector<std::string> keys;      // "" where the entry is refused
    std::vector<std::string> problems;  // part of the reason, "" where it is placed
  } cases[] = {
      {"flat: one name, two folders",
       Layout::kFlat,
       {"a/house.dae", "b/house.dae", "c/other.dae"},
       {"house.dae", "", "other.dae"},
       {"", "shares the output folder house.dae with 'a/house.dae'", ""}},
      {"tree: the same names apart",
       Layout::kTree,
       {"a/house.dae", "b/house.dae", "house.dae"},
       {"a/house.dae", "b/house.dae", "house.dae"},
       {"", "", ""}},
      {"tree: one folder spelled twice",
       Layout::kTree,
       {"./a/./b.dae", "a/b.dae", "/lists/a/b.dae"},
       {"a/b.dae", "", ""},
       {"", "shares the output folder a/b.dae", "shares the output folder a/b.dae"}},
      {"tree: outside the list's folder",
       Layout::kTree,
       {"../x.dae", "/elsewhere/y.dae", "a/../../z.dae", "/lists/in/w.dae"},
       {"", "", "", "in/w.dae"},
       {"lies outside /lists/", "lies outside", "lies outside", ""}},
      {"tree: a folder of a staged output's name",
       Layout::kTree,
       {"p/.~tavrin3d.stage.9.1/m.dae", "q/m.dae"},
       {"", "q/m.dae"},
       {"keep for their staged output", ""}},
      {"tree: one folder inside another",
       Layout::kTree,
       {"p", "p/q.dae", "r/s.dae", "r"},
       {"p", "", "r/s.dae", ""},
       {"", "would lie inside that of 'p'", "", "would hold that of 'r/s.dae'"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Entry> entries;
    for (const std::string& model : c.models)
      entries.push_back(Listed(model, static_cast<std::uint32_t>(entries.size() + 1)));
    std::vector<std::string> keys;
    // A refused entry gets an empty key but keeps its slot, so keys[i] still belongs to
    // entries[i]. In the tree layout the key is the path inside "/lists/" once dots are resolved:
    // "./a/./b.dae" and "/lists/a/b.dae" both come to "a/b.dae", while "a/../../z.dae" climbs out
    // and is refused.
    PlaceEntries(&entries, c.layout, "/lists/", &keys);
    EXPECT_EQ(keys, c.keys);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (c.problems[i].empty()) {
        EXPECT_EQ(entries[i].problem, "") << i;
      } else {
        EXPECT_NE(entries[i].problem.find(c.problems[i]), std::string::npos)
            << i << ": " << entries[i].problem;
      }
    }
  }
}

}  // namespace
}  // namespace tavrin::tool::batch
