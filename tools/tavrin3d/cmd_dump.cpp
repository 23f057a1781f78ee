// SPDX-License-Identifier: MIT
// tavrin3d dump FILE [--json]: a scene file or an index file, recognised by its first
// bytes, as an indented tree or as JSON.
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/text/utf.h"
#include "tools/tavrin3d/commands.h"
#include "tools/tavrin3d/dump_model.h"

namespace tavrin::tool {
namespace {

// Prints the content of a scene or index file as text or JSON. RunDump detects the kind from the
// file, runs the matching parser and printer, and leaves the exit code to Report. A parse error
// travels inside the dump, so whatever was read before the damage is printed first.
constexpr const char* kUsage =
    "usage: tavrin3d dump FILE [--json]\n"
    "Prints a scene file (.mod) or an index file (.pre), recognised by content, as an\n"
    "indented tree: node names, containers, counts of faces, meshes, vertices and\n"
    "triangles, transforms and material names. --json prints the same as JSON.\n"
    "A damaged file prints what was read, then an error naming the byte offset and the\n"
    "field (exit code 1).\n";

// Turns the parser's optional error into the exit code. The message reads like "a.mod: byte 12,
// field: reason".
int Report(const std::optional<DumpError>& error, const std::string& path) {
  if (!error) return kExitOk;
  const std::string message =
      path + ": byte " + std::to_string(error->offset) + ", " + error->field + ": " + error->reason;
  PrintError(message.c_str());
  return kExitFailure;
}

}  // namespace

int RunDump(int argc, char** argv) {
  const char* file = nullptr;
  bool json = false;
  // A negative result means go on, with file and json filled in. Zero or more is the exit code to
  // end with, as after a help request.
  if (const int exit = ParseFileAndJson("dump", kUsage, "file", argc, argv, &file, &json);
      exit >= 0)
    return exit;
  const std::string path = file;
  const std::u16string wide = platform::PathFromNative(path);
  switch (DetectFileKind(wide)) {
    case FileKind::kScene: {
      const SceneDump dump = ParseSceneFile(wide);
      (json ? PrintSceneJson : PrintScene)(dump, path, stdout);
      // Pushes the dump out before Report prints an error, so that the two appear in order.
      std::fflush(stdout);
      return Report(dump.error, path);
    }
    case FileKind::kIndex: {
      const IndexDump dump = ParseIndexFile(wide);
      (json ? PrintIndexJson : PrintIndex)(dump, path, stdout);
      std::fflush(stdout);
      return Report(dump.error, path);
    }
    case FileKind::kUnknown:
      break;
  }
  PrintError((path + ": cannot be read, or is neither a scene file nor an index file").c_str());
  return kExitFailure;
}

}  // namespace tavrin::tool
