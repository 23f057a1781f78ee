// SPDX-License-Identifier: MIT
// Sources are listed by name, so a file nobody listed is never compiled and its tests never
// run, without any error: every .cpp must be named by a CMakeLists.txt of its folder or of
// one above it. Test support lives in tests/support/ and is included by that path, never as
// if it were a library header, and nothing outside tests/ includes it.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

const fs::path kSource = fs::path(TAVRIN3D_SOURCE_DIR);

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The words of a CMakeLists.txt, comments left out: what lies between blanks, parentheses
// and quotes, with a leading ${CMAKE_CURRENT_SOURCE_DIR}/ taken off.
std::set<std::string> ListedNames(const fs::path& cmake_lists) {
  std::set<std::string> names;
  std::string word;
  bool comment = false;
  const auto end_word = [&] {
    const std::string prefix = "${CMAKE_CURRENT_SOURCE_DIR}/";
    if (word.starts_with(prefix)) word.erase(0, prefix.size());
    if (!word.empty()) names.insert(word);
    word.clear();
  };
  for (const char c : ReadText(cmake_lists)) {
    if (c == '\n') comment = false;
    if (comment) continue;
    if (c == '#' && word.empty()) {
      comment = true;
    } else if (std::isspace(static_cast<unsigned char>(c)) || c == '(' || c == ')' || c == '"' ||
               c == '\'') {
      end_word();
    } else {
      word += c;
    }
  }
  end_word();
  return names;
}

// Whether a CMakeLists.txt in the file's folder or one above it (up to the top) names it by
// its path from that folder.
bool Listed(const fs::path& file) {
  for (fs::path folder = file.parent_path();; folder = folder.parent_path()) {
    const fs::path cmake_lists = folder / "CMakeLists.txt";
    if (fs::exists(cmake_lists) &&
        ListedNames(cmake_lists).count(fs::relative(file, folder).generic_string()))
      return true;
    if (folder == kSource || !folder.has_relative_path()) return false;
  }
}

TEST(Layout, EverySourceFileIsListed) {
  int files = 0;
  for (const char* top : {"src", "tools", "tests", "fuzz", "bench"}) {
    for (const auto& entry : fs::recursive_directory_iterator(kSource / top)) {
      if (entry.path().extension() != ".cpp") continue;
      EXPECT_TRUE(Listed(entry.path())) << entry.path() << " is in no CMakeLists.txt";
      ++files;
    }
  }
  EXPECT_GT(files, 100);
}

// The project's own includes ("..."), with the file's path from the top.
template <typename Visit>
void ForEachInclude(const char* top, Visit visit) {
  const std::regex include(R"re(^#include "([^"]+)")re");
  for (const auto& entry : fs::recursive_directory_iterator(kSource / top)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    std::ifstream in(entry.path());
    std::string line;
    std::smatch match;
    while (std::getline(in, line))
      if (std::regex_search(line, match, include))
        visit(fs::relative(entry.path(), kSource).generic_string(), match[1].str());
  }
}

TEST(Layout, TestSupportIsIncludedByItsPath) {
  // The host projects under tests/host/ are built on their own, against the installed package.
  for (const auto& entry : fs::recursive_directory_iterator(kSource / "tests")) {
    const std::string path = fs::relative(entry.path(), kSource).generic_string();
    if (entry.path().extension() == ".h" && !path.starts_with("tests/host/")) {
      EXPECT_TRUE(path.starts_with("tests/support/")) << path << ": test support goes there";
    }
  }
  int support = 0;
  ForEachInclude("tests", [&](const std::string& file, const std::string& target) {
    if (target.starts_with("tests/")) {
      EXPECT_TRUE(target.starts_with("tests/support/")) << file << " includes " << target;
      EXPECT_TRUE(fs::exists(kSource / target)) << file << " includes " << target;
      ++support;
    }
  });
  EXPECT_GT(support, 50);
  for (const char* top : {"src", "tools", "fuzz", "bench"}) {
    ForEachInclude(top, [&](const std::string& file, const std::string& target) {
      EXPECT_FALSE(target.starts_with("tests/")) << file << " includes " << target;
    });
  }
}

}  // namespace
