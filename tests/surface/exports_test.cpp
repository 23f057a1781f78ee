// SPDX-License-Identifier: MIT
// The shared library exports exactly the entry points that exports.map lists.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

// The names in the map's global section: C++ entries as their demangled signatures,
// C entries as plain names.
std::set<std::string> ListedNames() {
  std::string map = tavrin::testing::ReadFileBytes(TAVRIN3D_SOURCE_DIR "/src/surface/exports.map");
  map = std::regex_replace(map, std::regex(R"(/\*[\s\S]*?\*/)"), "");
  const std::size_t global = map.find("global:");
  const std::size_t local = map.find("local:");
  EXPECT_NE(global, std::string::npos);
  EXPECT_NE(local, std::string::npos);
  std::string section = map.substr(global + 7, local - global - 7);
  std::set<std::string> names;
  const std::regex quoted(R"re("([^"]+)"\s*;)re");
  for (std::sregex_iterator it(section.begin(), section.end(), quoted), end; it != end; ++it)
    names.insert((*it)[1]);
  section = std::regex_replace(section, std::regex(R"(extern\s+"C\+\+"\s*\{[^}]*\}\s*;)"), "");
  const std::regex plain(R"(([A-Za-z_][A-Za-z0-9_]*)\s*;)");
  for (std::sregex_iterator it(section.begin(), section.end(), plain), end; it != end; ++it)
    names.insert((*it)[1]);
  return names;
}

// The defined symbols of the library, demangled: the dynamic ones, or all that its symbol
// table names.
std::set<std::string> DefinedNames(bool dynamic) {
  std::set<std::string> names;
  std::FILE* nm = ::popen(dynamic ? "nm -D -C --defined-only '" TAVRIN3D_LIBRARY_PATH "'"
                                  : "nm -C --defined-only '" TAVRIN3D_LIBRARY_PATH "'",
                          "r");
  if (!nm) return names;
  char line[4096];
  while (std::fgets(line, sizeof line, nm)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // "<address> <type> <name>"; the name may contain spaces.
    const std::size_t first = text.find(' ');
    const std::size_t second = first == std::string::npos ? first : text.find(' ', first + 1);
    if (second != std::string::npos) names.insert(text.substr(second + 1));
  }
  EXPECT_EQ(::pclose(nm), 0) << "nm failed";
  return names;
}

TEST(Exports, ExactlyTheListedEntryPoints) {
  const std::set<std::string> listed = ListedNames();
  EXPECT_TRUE(listed.count("ReadSKPModFile(void*)"));
  EXPECT_TRUE(listed.count("Tavrin3DLastErrorUtf8"));
  EXPECT_EQ(DefinedNames(true), listed);
}

// The test kit (models built in memory, scene drafts, the hooks' setters) stays out of the
// library a host loads.
TEST(Exports, NoTestKitInside) {
  const std::set<std::string> names = DefinedNames(false);
  ASSERT_GT(names.size(), 100u) << "no symbol table to look at";
  for (const std::string& name : names) {
    for (const char* part : {"ForTesting", "ModelBuilder", "WriteDraft", "MakeDraftFace"})
      EXPECT_EQ(name.find(part), std::string::npos) << name;
  }
}

}  // namespace
