// SPDX-License-Identifier: MIT
// The folders' dependencies as docs/architecture.md draws them: every include of a file in
// src/ names its own folder or one of a lower layer; the tool never uses the test kit.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

namespace {

namespace fs = std::filesystem;

const fs::path kSource = fs::path(TAVRIN3D_SOURCE_DIR);

// The folder a path below src/ (or an include) belongs to.
std::string FolderOf(const std::string& path) { return path.substr(0, path.find('/')); }

// Higher layers may include lower ones only.
const std::map<std::string, int> kLayers = {
    {"Tavrin3DFileSketchup", 0},  // the public headers
    {"model", 1},
    {"platform", 1},
    {"fileio", 2},
    {"image", 2},
    {"collada", 3},
    {"scene", 3},
    {"texture", 3},
    {"slapi", 4},
    {"skpimport", 5},
    {"surface", 6},
    {"testkit", 7},
};

template <typename Visit>
void ForEachInclude(const fs::path& root, Visit visit) {
  const std::regex include(R"re(^#include "([^"]+)")re");
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    std::ifstream in(entry.path());
    std::string line;
    std::smatch match;
    while (std::getline(in, line)) {
      if (std::regex_search(line, match, include)) visit(entry.path(), match[1].str());
    }
  }
}

TEST(Layout, IncludesPointDown) {
  int edges = 0;
  ForEachInclude(kSource / "src", [&](const fs::path& file, const std::string& target) {
    const std::string from = FolderOf(fs::relative(file, kSource / "src").generic_string());
    const std::string to = FolderOf(target);
    if (from == to) return;
    ASSERT_TRUE(kLayers.count(from)) << "folder without a layer: " << from;
    ASSERT_TRUE(kLayers.count(to)) << file << " includes " << target;
    EXPECT_LT(kLayers.at(to), kLayers.at(from)) << file << " includes " << target;
    ++edges;
  });
  EXPECT_GT(edges, 50);
}

TEST(Layout, TheToolLeavesTheTestKitAlone) {
  ForEachInclude(kSource / "tools", [&](const fs::path& file, const std::string& target) {
    EXPECT_NE(FolderOf(target), "testkit") << file;
  });
}

}  // namespace
