// SPDX-License-Identifier: MIT
// `tavrin3d inspect MODEL [--json]`: the model as the import layer sees it.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "slapi/registry.h"
#include "slapi/slapi.h"
#include "tools/tavrin3d/commands.h"
#include "tools/tavrin3d/inspect_model.h"
#include "tools/tavrin3d/inspect_print.h"

namespace tavrin::tool {
namespace {

// Loads a model through the model API and prints its figures as text or JSON. RunInspect opens an
// API session, loads the model, computes the figures once and passes them to the chosen printer.
// The loaded model must be released before the session ends.
constexpr const char* kUsage =
    "usage: tavrin3d inspect MODEL [--json]\n"
    "Loads a SketchUp model exported as COLLADA (.dae) or KMZ/zip and prints its units and\n"
    "up axis, definitions with their instance counts, the tree of groups and instances with\n"
    "faces and triangles, materials, warnings and the model box in inches (Z up).\n"
    "Counts are over the model as placed, every instance expanded.\n"
    "  --json   one JSON object instead of text\n";

// Results without a case of their own share the general text. The API's own load error is added
// after it by the caller.
const char* ResultName(SUResult result) {
  switch (result) {
    case SU_FILE_NOT_FOUND:
      return "file not found";
    case SU_UNSUPPORTED_FORMAT:
      return "unsupported format";
    case SU_BINARY_SKP:
      return "binary SketchUp file";
    case SU_PARSE_ERROR:
      return "damaged model";
    case SU_LIMIT_EXCEEDED:
      return "limit exceeded";
    default:
      return "cannot load";
  }
}

// The model API's lifetime around one inspection.
struct ApiSession {
  // Tied to scope so that each return from RunInspect after this point ends the API, and does so
  // after the model has been released.
  ApiSession() { SUInitialize(); }
  ~ApiSession() { SUTerminate(); }
};

}  // namespace

int RunInspect(int argc, char** argv) {
  const char* path = nullptr;
  bool json = false;
  if (const int exit = ParseFileAndJson("inspect", kUsage, "model", argc, argv, &path, &json);
      exit >= 0)
    return exit;
  // Through the model API, so the report shows what the import itself will walk.
  ApiSession session;
  SUModelRef ref{};
  const SUResult result = SUModelCreateFromFile(&ref, path);
  if (result != SU_OK) {
    // The error text is fetched while the session is still open, before its destructor terminates
    // the API.
    const std::string message =
        std::string(path) + ": " + ResultName(result) + ": " + SUGetLastLoadError();
    PrintError(message.c_str());
    return kExitFailure;
  }
  // The pointer is used only while ref is held: figures and printing both come before the release
  // below.
  const slapi::Model* model = slapi::FindModel(ref);
  if (!model) {
    SUModelRelease(&ref);
    PrintError("inspect: the loaded model cannot be reached");
    return kExitFailure;
  }
  const ModelFigures figures = ComputeFigures(*model);
  if (json)
    PrintJson(path, *model, figures, stdout);
  else
    PrintText(path, *model, figures, stdout);
  SUModelRelease(&ref);
  return kExitOk;
}

}  // namespace tavrin::tool
