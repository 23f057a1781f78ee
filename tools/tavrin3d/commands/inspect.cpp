// SPDX-License-Identifier: MIT
// `tavrin3d inspect MODEL [--json]`: the model as the import layer sees it.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>

#include "slapi/registry.h"
#include "slapi/slapi.h"
#include "tools/tavrin3d/commands/commands.h"
#include "tools/tavrin3d/report/inspect_model.h"
#include "tools/tavrin3d/report/inspect_print.h"

namespace tavrin::tool {
namespace {

// Loads one model through the model API, computes its figures and texture rows, and prints them as
// text or as JSON. RunInspect turns unfit input away before the API is started; from then on an
// ApiSession spans the load, the report and the release of the model. Each failure leaves through
// FailOnPath, and the callback stores the returned code as the tool's exit code.
struct InspectOptions {
  std::string model;
  bool json = false;
};

// The model API's lifetime around one inspection.
struct ApiSession {
  ApiSession() { SUInitialize(); }
  ~ApiSession() { SUTerminate(); }
};

int Fail(const InspectOptions& options, const std::string& reason) {
  return FailOnPath("inspect", options.model, "cannot be loaded", reason, options.json);
}

int RunInspect(const InspectOptions& options) {
  const std::string& path = options.model;
  const InputRefusal refusal = RefuseModelInput(path);
  if (refusal.refused())
    return FailOnPath("inspect", path, refusal.what, refusal.reason, options.json);
  // Through the model API, so the report shows what the import itself will walk.
  ApiSession session;
  SUModelRef ref{};
  if (SUModelCreateFromFile(&ref, path.c_str()) != SU_OK) {
    // Copied into a string at once, while the session that holds the error is still open.
    const std::string reason = SUGetLastLoadError();
    return Fail(options, reason.empty() ? "the model API gives no reason" : reason);
  }
  // This pointer reaches into the model behind `ref`, so figures, rows and printing all have to
  // come before the release.
  const model::Model* model = slapi::FindModel(ref);
  if (!model) {
    SUModelRelease(&ref);
    return Fail(options, "the loaded model cannot be reached");
  }
  const ModelFigures figures = ComputeFigures(*model);
  const std::vector<TextureRow> rows = ModelTextureRows(ref);
  if (options.json)
    PrintJson(path.c_str(), *model, figures, rows, stdout);
  else
    PrintText(path.c_str(), *model, figures, rows, stdout);
  // Released by hand because the session's destructor, which terminates the API, runs only after
  // this line.
  SUModelRelease(&ref);
  return kExitOk;
}

}  // namespace

void AddInspectCommand(CLI::App& app) {
  // Shared with the callback: parsing fills these options after this function has returned, and
  // the lambda's copy keeps them alive until then.
  auto options = std::make_shared<InspectOptions>();
  CLI::App* sub =
      app.add_subcommand("inspect", "print a SketchUp model as the import layer sees it");
  sub->footer(
      "Loads a SketchUp model exported as COLLADA (.dae) or KMZ/zip and prints its units and\n"
      "up axis, definitions with their instance counts, the tree of groups and instances with\n"
      "faces and triangles, materials, textures, warnings and the model box in inches (Z up).\n"
      "Counts are over the model as placed, every instance expanded.");
  sub->add_option("model", options->model, "the model file")->required();
  sub->add_flag("--json", options->json, "one JSON object instead of text");
  sub->callback([options] { SetExitCode(RunInspect(*options)); });
}

}  // namespace tavrin::tool
