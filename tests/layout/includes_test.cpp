// SPDX-License-Identifier: MIT
// The folders' dependencies as docs/architecture.md draws them: every include in src/ and
// tools/ follows an edge of its graph, every edge of the graph is used, every file opens
// only its folder's namespace (or ones nested in it), and only platform/ (with the test kit)
// includes the operating system's headers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/layout_rules.h"

namespace tavrin::testing::layout {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = fs::path(TAVRIN3D_SOURCE_DIR);

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every header and source file below src/ and tools/, by its path below the project.
std::vector<SourceFile> TreeFiles() {
  std::vector<SourceFile> files;
  for (const char* top : {"src", "tools"}) {
    for (const auto& entry : fs::recursive_directory_iterator(kSource / top)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      files.push_back(
          {fs::relative(entry.path(), kSource).generic_string(), ReadText(entry.path())});
    }
  }
  return files;
}

Edges DrawnEdges() { return ParseMermaidEdges(ReadText(kSource / "docs/architecture.md")); }

TEST(Layout, TheGraphIsReadFromTheArchitecturePage) {
  const Edges edges = DrawnEdges();
  // The bottom and the top of the pipeline, and one edge between them, hand-checked.
  ASSERT_TRUE(edges.count("platform"));
  ASSERT_TRUE(edges.count("commands"));
  EXPECT_TRUE(edges.at("platform").empty());
  EXPECT_TRUE(edges.at("collada").count("model"));
  EXPECT_FALSE(edges.at("model").count("collada"));
}

TEST(Layout, TheReadmeDrawsTheSameGraph) {
  EXPECT_EQ(ParseMermaidEdges(ReadText(kSource / "README.md")), DrawnEdges());
}

TEST(Layout, IncludesFollowTheDrawnEdgesAndUseEveryOne) {
  const std::vector<SourceFile> files = TreeFiles();
  ASSERT_GT(files.size(), 100u);
  for (const std::string& problem : IncludeProblems(DrawnEdges(), files)) ADD_FAILURE() << problem;
}

TEST(Layout, EveryFileOpensItsFoldersNamespace) {
  for (const SourceFile& file : TreeFiles()) {
    for (const std::string& problem : NamespaceProblems(file)) ADD_FAILURE() << problem;
  }
}

TEST(Layout, OnlyPlatformIncludesTheSystemsHeaders) {
  for (const SourceFile& file : TreeFiles()) {
    for (const std::string& problem : SystemHeaderProblems(file)) ADD_FAILURE() << problem;
  }
}

TEST(Layout, TheToolLeavesTheTestKitAlone) {
  for (const SourceFile& file : TreeFiles()) {
    if (file.path.rfind("tools/", 0) != 0) continue;
    for (const std::string& target : QuotedIncludes(file.text)) {
      EXPECT_NE(IncludedFolder(target), "testkit") << file.path;
    }
  }
}

}  // namespace
}  // namespace tavrin::testing::layout
