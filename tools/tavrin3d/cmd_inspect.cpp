// SPDX-License-Identifier: MIT
// `tavrin3d inspect MODEL [--json]`: the model as the import layer sees it.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/slapi/loader/loader.h"
#include "platform/text/utf.h"
#include "tools/tavrin3d/commands.h"
#include "tools/tavrin3d/inspect_model.h"
#include "tools/tavrin3d/inspect_print.h"

namespace tavrin::tool {
namespace {

constexpr const char* kUsage =
    "usage: tavrin3d inspect MODEL [--json]\n"
    "Loads a SketchUp model exported as COLLADA (.dae) or KMZ/zip and prints its units and\n"
    "up axis, definitions with their instance counts, the tree of groups and instances with\n"
    "faces and triangles, materials, warnings and the model box in inches (Z up).\n"
    "Counts are over the model as placed, every instance expanded.\n"
    "  --json   one JSON object instead of text\n";

const char* StatusName(slapi::LoadStatus status) {
  switch (status) {
    case slapi::LoadStatus::kOk:
      return "ok";
    case slapi::LoadStatus::kFileNotFound:
      return "file not found";
    case slapi::LoadStatus::kUnsupportedFormat:
      return "unsupported format";
    case slapi::LoadStatus::kBinarySkp:
      return "binary SketchUp file";
    case slapi::LoadStatus::kParseError:
      return "damaged model";
    case slapi::LoadStatus::kLimitExceeded:
      return "limit exceeded";
  }
  return "error";
}

}  // namespace

int RunInspect(int argc, char** argv) {
  const char* path = nullptr;
  bool json = false;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return kExitOk;
    }
    if (arg == "--json") {
      json = true;
    } else if (!arg.empty() && arg[0] == '-') {
      PrintError(("inspect: unknown option '" + std::string(arg) + "'").c_str());
      return kExitUsage;
    } else if (path) {
      PrintError("inspect: one model at a time");
      return kExitUsage;
    } else {
      path = argv[i];
    }
  }
  if (!path) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  slapi::Model model;
  const slapi::LoadResult result = slapi::LoadModelFile(platform::PathFromNative(path), &model);
  if (result.status != slapi::LoadStatus::kOk) {
    const std::string message =
        std::string(path) + ": " + StatusName(result.status) + ": " + result.message;
    PrintError(message.c_str());
    return kExitFailure;
  }
  const ModelFigures figures = ComputeFigures(model);
  if (json)
    PrintJson(path, model, figures, stdout);
  else
    PrintText(path, model, figures, stdout);
  return kExitOk;
}

}  // namespace tavrin::tool
