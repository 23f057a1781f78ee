// SPDX-License-Identifier: MIT
// The layout checks on small inline trees: each planted fault is found, and named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/layout_rules.h"

namespace tavrin::testing::layout {
namespace {

// Runs the rule functions of layout_rules.h on literal text and on SourceFile values built in
// memory, so no test here reads the project's tree. Each test compares the whole result with one
// written by hand, so a missing, extra or reworded problem fails, and so does a changed order in
// the lists of problems. The graph below is shared: the parsing test checks its edges, and the
// include test then parses it again as the rule its small trees must follow. An edge added here
// therefore changes the expected values of both.
const char kGraph[] =
    "# Folders\n"
    "```mermaid\n"
    "graph TD\n"
    "  subgraph tool [tools/tavrin3d]\n"
    "  commands --> slapi\n"
    "  end\n"
    "  slapi --> model\n"
    "  slapi --> platform\n"
    "```\n"
    "  model --> slapi\n";  // after the block: not part of the graph

TEST(LayoutRules, ReadsTheEdgesOfTheMermaidBlockOnly) {
  const Edges edges = ParseMermaidEdges(kGraph);
  // model and platform have no arrow of their own inside the block, yet each is a key with an
  // empty set: being an arrow's target is enough to make a folder known. The subgraph and end
  // lines add no key. Reading past the closing fence would give model the target slapi and fail
  // the comparison.
  const Edges expected = {
      {"commands", {"slapi"}}, {"slapi", {"model", "platform"}}, {"model", {}}, {"platform", {}}};
  EXPECT_EQ(edges, expected);
}

TEST(LayoutRules, FoldersOfFilesAndIncludes) {
  struct Case {
    std::string path, folder;
  };
  // Below src/ the first folder counts and deeper ones are dropped, so platform/file gives
  // platform. Below tools/tavrin3d/ the subfolder counts, and a file directly there gets tavrin3d.
  // A path outside both trees, or a file directly in src/, gives the empty string.
  const std::vector<Case> cases = {
      {"src/collada/scene.cpp", "collada"},    {"src/platform/file/input_file.h", "platform"},
      {"tools/tavrin3d/main.cpp", "tavrin3d"}, {"tools/tavrin3d/gltf/gltf_mesh.h", "gltf"},
      {"tests/layout/includes_test.cpp", ""},  {"src/CMakeLists.txt", ""}};
  for (const Case& c : cases) EXPECT_EQ(FolderOf(c.path), c.folder) << c.path;
  EXPECT_EQ(IncludedFolder("platform/text/utf.h"), "platform");
  EXPECT_EQ(IncludedFolder("tools/tavrin3d/report/json_writer.h"), "report");
  EXPECT_EQ(IncludedFolder("Tavrin3DFileSketchup/read.h"), "");
}

TEST(LayoutRules, IncludeProblemsNameEachCrossingAndEachUnusedEdge) {
  struct Case {
    std::vector<SourceFile> files;
    std::vector<std::string> problems;
  };
  // Included from src/slapi, these lines use both edges that leave slapi; the first is an include
  // of the folder's own header and needs no edge. The edge commands --> slapi still needs a file
  // of the tool.
  const std::string all_used =
      "#include \"slapi/slapi.h\"\n#include \"model/model.h\"\n#include \"platform/text/utf.h\"\n";
  // Crossings are expected before unused edges. In the second case the only include runs against
  // an arrow, so it uses no edge: one crossing and all three edges are reported. In the last case,
  // commands --> slapi and slapi --> model do not add up to commands --> model.
  const std::vector<Case> cases = {
      // Every edge used, own folder and public headers free: nothing to say.
      {{{"src/slapi/a.cpp", all_used + "#include \"Tavrin3DFileSketchup/read.h\"\n"},
        {"tools/tavrin3d/commands/c.cpp", "#include \"slapi/slapi.h\"\n"}},
       {}},
      // An include against the arrow, and the edges left unused by the files given.
      {{{"src/model/m.h", "#include \"slapi/slapi.h\"\n"}},
       {"src/model/m.h includes slapi/slapi.h: no edge model --> slapi",
        "unused edge commands --> slapi", "unused edge slapi --> model",
        "unused edge slapi --> platform"}},
      // A folder the graph does not know.
      {{{"src/slapi/a.cpp", all_used},
        {"tools/tavrin3d/commands/c.cpp", "#include \"slapi/slapi.h\"\n"},
        {"src/extra/x.cpp", ""}},
       {"src/extra/x.cpp: folder 'extra' is not in the graph"}},
      // The tool skipping a layer.
      {{{"src/slapi/a.cpp", all_used},
        {"tools/tavrin3d/commands/c.cpp",
         "#include \"slapi/slapi.h\"\n#include \"model/model.h\"\n"}},
       {"tools/tavrin3d/commands/c.cpp includes model/model.h: no edge commands --> model"}},
  };
  const Edges edges = ParseMermaidEdges(kGraph);
  for (const Case& c : cases) EXPECT_EQ(IncludeProblems(edges, c.files), c.problems);
}

TEST(LayoutRules, NamespaceProblemsNameEachForeignNamespace) {
  struct Case {
    SourceFile file;
    std::vector<std::string> problems;
  };
  // Nested namespaces are joined before they are judged, so index_file inside tavrin is reported
  // as tavrin::index_file, after a problem for the outer tavrin itself. Unnamed namespaces,
  // aliases and extern "C" raise nothing. Files in commands may open plain tavrin::tool, while
  // those in view must open tavrin::tool::view.
  const std::vector<Case> cases = {
      {{"src/collada/a.cpp",
        "namespace tavrin::collada {\nnamespace {\nnamespace fs = std::filesystem;\n}  // "
        "namespace\n"
        "namespace exporter {\n}  // namespace exporter\n}  // namespace tavrin::collada\n"},
       {}},
      {{"src/collada/a.h",
        "namespace tavrin::slapi::loader {\n}  // namespace tavrin::slapi::loader\n"},
       {"src/collada/a.h: namespace tavrin::slapi::loader, not tavrin::collada"}},
      {{"src/scene/a.h",
        "namespace tavrin {\nnamespace index_file {\n}  // namespace index_file\n"
        "}  // namespace tavrin\n"},
       {"src/scene/a.h: namespace tavrin, not tavrin::scene",
        "src/scene/a.h: namespace tavrin::index_file, not tavrin::scene"}},
      {{"src/platform/geometry/m.h", "namespace tavrin::geom {\n}  // namespace tavrin::geom\n"},
       {"src/platform/geometry/m.h: namespace tavrin::geom, not tavrin::platform"}},
      // A name that only begins like the folder's is another namespace.
      {{"src/scene/b.h", "namespace tavrin::scenes {\n}  // namespace tavrin::scenes\n"},
       {"src/scene/b.h: namespace tavrin::scenes, not tavrin::scene"}},
      {{"tools/tavrin3d/commands/c.h",
        "namespace CLI {\nclass App;\n}\nnamespace tavrin::tool {\n"
        "}  // namespace tavrin::tool\n"},
       {}},
      {{"tools/tavrin3d/view/v.h", "namespace tavrin::tool {\n}  // namespace tavrin::tool\n"},
       {"tools/tavrin3d/view/v.h: namespace tavrin::tool, not tavrin::tool::view"}},
      {{"tools/tavrin3d/gltf/g.cpp",
        "namespace tavrin::tool::gltf {\n}  // namespace tavrin::tool::gltf\n"
        "extern \"C\" int F() { return 0; }\n"},
       {}},
  };
  for (const Case& c : cases) EXPECT_EQ(NamespaceProblems(c.file), c.problems) << c.file.path;
}

TEST(LayoutRules, SystemHeaderProblemsNameEachSystemHeaderOutsidePlatform) {
  struct Case {
    SourceFile file;
    std::vector<std::string> problems;
  };
  // The blank in "# include" is deliberate: the directive must still be found, and its problem is
  // worded like the others.
  const std::string system =
      "#include <sys/stat.h>\n#include <unistd.h>\n#include <fcntl.h>\n"
      "#include <filesystem>\n# include <fstream>\n#include <dirent.h>\n";
  const std::vector<Case> cases = {
      {{"src/collada/image_source.cpp", system + "#include <string>\n#include <cstdio>\n"},
       {"src/collada/image_source.cpp includes <sys/stat.h>: only platform/ calls the system",
        "src/collada/image_source.cpp includes <unistd.h>: only platform/ calls the system",
        "src/collada/image_source.cpp includes <fcntl.h>: only platform/ calls the system",
        "src/collada/image_source.cpp includes <filesystem>: only platform/ calls the system",
        "src/collada/image_source.cpp includes <fstream>: only platform/ calls the system",
        "src/collada/image_source.cpp includes <dirent.h>: only platform/ calls the system"}},
      {{"src/scene/a.h", "#include <sys/types.h>\n"},
       {"src/scene/a.h includes <sys/types.h>: only platform/ calls the system"}},
      // A name that only looks like one, and one in a comment or a quoted include.
      {{"src/model/m.h",
        "#include <filesystem_ids.h>\n// #include <fstream>\n#include \"sys/x.h\"\n"},
       {}},
      // The system's own stand-ins and the test kit may; so may the tool.
      {{"src/platform/file/input_file.cpp", system}, {}},
      {{"src/testkit/model_builder.cpp", system}, {}},
      {{"tools/tavrin3d/commands/convert.cpp", system}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SystemHeaderProblems(c.file), c.problems) << c.file.path;
}

}  // namespace
}  // namespace tavrin::testing::layout
