// SPDX-License-Identifier: MIT
// The rules the Layout tests hold the tree to, as functions of text so that tests can also
// feed them small inline cases: the allowed edges between folders come from the mermaid graph
// in docs/architecture.md, and every folder has one namespace named after it.
#pragma once

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tavrin::testing::layout {

// Folder -> the folders it may include; every folder of the graph is a key.
using Edges = std::map<std::string, std::set<std::string>>;

// The edges `A --> B` of the first mermaid block of a markdown text. Other lines of the block
// (the graph's kind, subgraph titles, `end`) say nothing about edges.
inline Edges ParseMermaidEdges(const std::string& markdown) {
  Edges edges;
  std::istringstream in(markdown);
  std::string line;
  bool inside = false;
  const std::regex edge(R"re(^\s*([A-Za-z_]\w*)\s*-->\s*([A-Za-z_]\w*)\s*$)re");
  std::smatch match;
  while (std::getline(in, line)) {
    if (!inside) {
      inside = line.rfind("```mermaid", 0) == 0;
      continue;
    }
    if (line.rfind("```", 0) == 0) break;
    if (!std::regex_match(line, match, edge)) continue;
    edges[match[1].str()].insert(match[2].str());
    edges[match[2].str()];
  }
  return edges;
}

// The folder a file belongs to, from its path below the project: `src/X/...` is X (the
// subfolders of platform/ are platform), `tools/tavrin3d/F` is tavrin3d and
// `tools/tavrin3d/X/F` is X. Empty for any other path.
inline std::string FolderOf(const std::string& path) {
  std::vector<std::string> parts;
  std::istringstream in(path);
  for (std::string part; std::getline(in, part, '/');) parts.push_back(part);
  if (parts.size() >= 3 && parts[0] == "src") return parts[1];
  if (parts.size() == 3 && parts[0] == "tools") return parts[1];
  if (parts.size() >= 4 && parts[0] == "tools") return parts[2];
  return "";
}

// The folder an include names: includes start from src/ or name tools/ in full; the public
// headers (Tavrin3DFileSketchup/) may be used from anywhere and give an empty folder.
inline std::string IncludedFolder(const std::string& target) {
  if (target.rfind("Tavrin3DFileSketchup/", 0) == 0) return "";
  if (target.rfind("tools/", 0) == 0) return FolderOf(target);
  return FolderOf("src/" + target);
}

// The namespace of a folder: src/X is tavrin::X; the tool's own folders (tavrin3d, commands,
// report) are tavrin::tool and its libraries' folders tavrin::tool::X.
inline std::string NamespaceOf(const std::string& folder) {
  static const std::set<std::string> kTool = {"tavrin3d", "commands", "report"};
  static const std::set<std::string> kToolParts = {"preview", "view", "gltf", "batch"};
  if (kTool.count(folder)) return "tavrin::tool";
  if (kToolParts.count(folder)) return "tavrin::tool::" + folder;
  return "tavrin::" + folder;
}

// One file as the checks see it: its path below the project and its text.
struct SourceFile {
  std::string path;
  std::string text;
};

inline std::vector<std::string> QuotedIncludes(const std::string& text) {
  std::vector<std::string> targets;
  const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re", std::regex::multiline);
  for (std::sregex_iterator it(text.begin(), text.end(), include), end; it != end; ++it) {
    targets.push_back((*it)[1].str());
  }
  return targets;
}

// Every include that crosses a line the graph does not draw, every file in a folder the graph
// does not know, and every edge of the graph that no include uses.
inline std::vector<std::string> IncludeProblems(const Edges& edges,
                                                const std::vector<SourceFile>& files) {
  std::vector<std::string> problems;
  std::set<std::pair<std::string, std::string>> used;
  for (const SourceFile& file : files) {
    const std::string from = FolderOf(file.path);
    if (!edges.count(from)) {
      problems.push_back(file.path + ": folder '" + from + "' is not in the graph");
      continue;
    }
    for (const std::string& target : QuotedIncludes(file.text)) {
      const std::string to = IncludedFolder(target);
      if (to.empty() || to == from) continue;
      if (edges.at(from).count(to)) {
        used.insert({from, to});
      } else {
        problems.push_back(file.path + " includes " + target + ": no edge " + from + " --> " + to);
      }
    }
  }
  for (const auto& [from, tos] : edges) {
    for (const std::string& to : tos) {
      if (!used.count({from, to})) problems.push_back("unused edge " + from + " --> " + to);
    }
  }
  return problems;
}

// Every include of an operating system's header (files, descriptors, the system's own
// calls) in a file of src/ outside platform/, which alone talks to the system, and testkit/.
inline std::vector<std::string> SystemHeaderProblems(const SourceFile& file) {
  const std::string folder = FolderOf(file.path);
  if (file.path.rfind("src/", 0) != 0 || folder == "platform" || folder == "testkit") return {};
  const std::set<std::string> kSystem = {"filesystem", "fstream", "unistd.h", "fcntl.h",
                                         "dirent.h"};
  const std::regex include(R"re(^\s*#\s*include\s*<([^>]+)>)re", std::regex::multiline);
  std::vector<std::string> problems;
  for (std::sregex_iterator it(file.text.begin(), file.text.end(), include), end; it != end; ++it) {
    const std::string header = (*it)[1].str();
    if (kSystem.count(header) || header.rfind("sys/", 0) == 0)
      problems.push_back(file.path + " includes <" + header + ">: only platform/ calls the system");
  }
  return problems;
}

// Namespaces of other libraries that a file may open, to declare their types ahead.
inline bool IsForeignNamespace(const std::string& name) { return name == "CLI"; }

// Every named namespace a file opens that is neither its folder's nor nested inside it.
// Namespaces open on a line `namespace N {` and close on clang-format's `}  // namespace N`,
// or, for a namespace of one line that clang-format leaves without that comment, on `}`.
inline std::vector<std::string> NamespaceProblems(const SourceFile& file) {
  const std::string expected = NamespaceOf(FolderOf(file.path));
  const std::regex open(R"re(^namespace\s*([\w:]*)\s*\{)re");
  const std::regex close(R"re(^\}\s*//\s*namespace\b)re");
  std::vector<std::string> problems;
  std::vector<std::string> open_names;  // full names; an anonymous one repeats its parent's
  int since_open = 2;  // lines since a namespace opened (2: more than a short one holds)
  std::istringstream in(file.text);
  std::smatch match;
  for (std::string line; std::getline(in, line);) {
    if (std::regex_search(line, close) || (line == "}" && since_open <= 1)) {
      if (!open_names.empty()) open_names.pop_back();
      since_open = 2;
      continue;
    }
    since_open = since_open < 2 ? since_open + 1 : 2;
    if (!std::regex_search(line, match, open)) continue;
    const std::string name = match[1].str();
    const std::string parent = open_names.empty() ? "" : open_names.back();
    const std::string full = name.empty() || parent.empty() ? parent + name : parent + "::" + name;
    open_names.push_back(full);
    since_open = 0;
    if (name.empty() || full == expected || full.rfind(expected + "::", 0) == 0) continue;
    if (parent.empty() && IsForeignNamespace(name)) continue;
    problems.push_back(file.path + ": namespace " + full + ", not " + expected);
  }
  return problems;
}

}  // namespace tavrin::testing::layout
