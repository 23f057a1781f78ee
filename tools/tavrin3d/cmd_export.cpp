// SPDX-License-Identifier: MIT
// tavrin3d export FILE.mod -o OUT.glb|OUT.gltf
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/text/utf.h"
#include "tools/tavrin3d/commands.h"
#include "tools/tavrin3d/export/gltf_export.h"

namespace tavrin::tool {
namespace {

// Converts a scene file to glTF from the command line. ParseExportArgs fills ExportArgs or ends
// the run with an exit code, and RunExport then makes one export call and prints its warnings, its
// error or a line of counts. The output's extension is checked before the scene file is touched.
constexpr char kUsage[] =
    "usage: tavrin3d export FILE.mod -o OUT.glb|OUT.gltf\n"
    "\n"
    "Reads a scene file as a host does and writes it as glTF 2.0: the tree's nodes with\n"
    "their names and transforms under one root node that turns inches into metres and Z up\n"
    "into Y up, one mesh per material group (shared where placements are equal), the\n"
    "materials' colours, opacities and textures. A .glb holds everything; a .gltf gets its\n"
    "buffer (.bin) and the texture images beside it.\n";

struct ExportArgs {
  std::string input, output;
};

// Ignores case by lowering only A to Z, independent of the locale, so the extensions passed in
// must be lower case. For "A.GLB" the comparison starts at index 5 - 4 = 1.
bool HasGltfExtension(std::string_view path) {
  const auto ends_with = [&](std::string_view ext) {
    // The path must be longer than the extension, so a bare ".glb" is refused.
    if (path.size() <= ext.size()) return false;
    for (std::size_t i = 0; i < ext.size(); ++i) {
      char c = path[path.size() - ext.size() + i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != ext[i]) return false;
    }
    return true;
  };
  return ends_with(".glb") || ends_with(".gltf");
}

// -1 to go on, or the exit code to end with.
int ParseExportArgs(int argc, char** argv, ExportArgs* args) {
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return kExitOk;
    } else if (arg == "-o" || arg == "--output") {
      if (i + 1 >= argc) {
        PrintError("export: -o needs a file name");
        return kExitUsage;
      }
      // Takes the next argument whatever it looks like, even one that starts with a dash. When the
      // option is repeated, the last name wins.
      args->output = argv[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      PrintError(("export: unknown option '" + std::string(arg) + "'").c_str());
      return kExitUsage;
    } else if (!args->input.empty()) {
      PrintError("export: one file at a time");
      return kExitUsage;
    } else {
      // An empty argument also lands here and leaves input empty, so the check after the loop
      // answers with the usage text.
      args->input = arg;
    }
  }
  if (args->input.empty() || args->output.empty()) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  if (!HasGltfExtension(args->output)) {
    PrintError("export: the output must end in .glb or .gltf");
    return kExitUsage;
  }
  return -1;
}

}  // namespace

int RunExport(int argc, char** argv) {
  ExportArgs args;
  // Exit codes are zero or more, which leaves -1 free to mean that parsing succeeded.
  if (const int code = ParseExportArgs(argc, argv, &args); code >= 0) return code;
  gltf::ExportReport report;
  const bool ok = gltf::ExportSceneFile(platform::PathFromNative(args.input),
                                        platform::PathFromNative(args.output), &report);
  // Printed before the result is tested, so a failed export still shows the warnings gathered on
  // the way.
  for (const std::string& warning : report.warnings)
    std::fprintf(stderr, "tavrin3d: warning: %s: %s\n", args.input.c_str(), warning.c_str());
  if (!ok) {
    PrintError((args.input + ": " + report.error).c_str());
    return kExitFailure;
  }
  std::printf(
      "%s: %llu nodes, %llu meshes placed %llu times, %llu triangles, %llu materials, "
      "%llu textures\n",
      args.output.c_str(), static_cast<unsigned long long>(report.nodes),
      static_cast<unsigned long long>(report.meshes),
      static_cast<unsigned long long>(report.placements),
      static_cast<unsigned long long>(report.triangles),
      static_cast<unsigned long long>(report.materials),
      static_cast<unsigned long long>(report.textures));
  return kExitOk;
}

}  // namespace tavrin::tool
