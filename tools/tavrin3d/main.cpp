// SPDX-License-Identifier: MIT
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/text/escape.h"
#include "tools/tavrin3d/commands.h"

namespace tavrin::tool {

// Messages carry names from files and file names: control characters are escaped.
void PrintError(const char* message) {
  std::fprintf(stderr, "tavrin3d: %s\n", platform::EscapeControls(message).c_str());
}

int ParseFileAndJson(const char* command, const char* usage, const char* what, int argc,
                     char** argv, const char** file, bool* json) {
  *file = nullptr;
  *json = false;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(usage, stdout);
      return kExitOk;
    }
    if (arg == "--json") {
      *json = true;
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "tavrin3d: %s: unknown option '%s'\n", command, argv[i]);
      return kExitUsage;
    } else if (*file) {
      std::fprintf(stderr, "tavrin3d: %s: one %s at a time\n", command, what);
      return kExitUsage;
    } else {
      *file = argv[i];
    }
  }
  if (!*file) {
    std::fputs(usage, stderr);
    return kExitUsage;
  }
  return -1;
}

namespace {

struct Command {
  const char* name;
  int (*run)(int, char**);
  const char* summary;
};

constexpr Command kCommands[] = {
    {"convert", RunConvert, "convert SketchUp models into output folders (scene, textures, index)"},
    {"dump", RunDump, "print a scene file (.mod) or an index file (.pre) as a tree"},
    {"export", RunExport, "write a scene file as glTF 2.0 (.glb or .gltf)"},
    {"index", RunIndex, "read a scene file and write its index file"},
    {"inspect", RunInspect, "print a SketchUp model as the import layer sees it"},
    {"optimize", RunOptimize, "reduce texture images in place"},
    {"preview", RunPreview, "draw a scene file into a PNG picture"},
    {"settings", RunSettings, "print the texture settings file and its values"},
};

void PrintUsage(std::FILE* out) {
  std::fprintf(out, "usage: tavrin3d <command> [options] [files]\n\ncommands:\n");
  for (const auto& c : kCommands) std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
  std::fprintf(out,
               "\n'tavrin3d <command> --help' describes a command.\n"
               "exit codes: 0 success, 1 the work failed, 2 bad command line\n");
}

}  // namespace
}  // namespace tavrin::tool

int main(int argc, char** argv) {
  using namespace tavrin::tool;
  if (argc < 2) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  const std::string_view first = argv[1];
  if (first == "--help" || first == "-h" || first == "help") {
    PrintUsage(stdout);
    return kExitOk;
  }
  if (first == "--version") {
    std::printf("tavrin3d %s\n", TAVRIN3D_VERSION);
    return kExitOk;
  }
  for (const auto& c : kCommands) {
    if (first == c.name) return c.run(argc - 2, argv + 2);
  }
  std::fprintf(stderr, "tavrin3d: unknown command '%s' (see tavrin3d --help)\n", argv[1]);
  return kExitUsage;
}
