// SPDX-License-Identifier: MIT
// tavrin3d export FILE.mod|MODEL.dae|MODEL.kmz -o OUT.glb|OUT.gltf [--force]
#include <CLI/CLI.hpp>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/text/utf.h"
#include "texture/texture_settings.h"
#include "tools/tavrin3d/commands/commands.h"
#include "tools/tavrin3d/commands/interrupts.h"
#include "tools/tavrin3d/commands/make_folders.h"
#include "tools/tavrin3d/commands/temporary_conversion.h"
#include "tools/tavrin3d/gltf/gltf_export.h"
#include "tools/tavrin3d/report/json_writer.h"

namespace tavrin::tool {
namespace {

// Checks the two paths, converts the input first when it is a model, and writes the resulting
// scene as glTF. ExportInputProblem runs before any of that work and also tells RunExport whether
// to convert; both ways then meet at one call of ExportSceneFile, which is given either the input
// itself or the temporary scene file. Conversion and export both take Interrupts(), so the
// callback sets up the catching of interrupts before RunExport.
struct ExportArgs {
  std::string input, output;
  bool force = false;
  bool json = false;
};

// Compares the end of `path` with each extension, taking ASCII letters in either case. For "a.GLB"
// and ".glb" the loop starts at index 5 - 4 = 1 and matches '.', 'g', 'l', 'b'. An `ext` must be
// given in lower case, since only the path's letters are folded.
bool HasGltfExtension(std::string_view path) {
  const auto ends_with = [&](std::string_view ext) {
    // Keeps the index below from wrapping round on a short path; the equal case also refuses a
    // bare ".glb", which has no name before the extension.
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

void PrintExportJson(const ExportArgs& args, const gltf::ExportReport& report) {
  JsonWriter json(stdout);
  BeginJsonDocument(json);
  json.Key("path");
  json.String(args.input);
  json.Key("output");
  json.String(args.output);
  const std::pair<const char*, std::uint64_t> counts[] = {
      {"nodes", report.nodes},           {"meshes", report.meshes},
      {"placements", report.placements}, {"triangles", report.triangles},
      {"materials", report.materials},   {"textures", report.textures}};
  for (const auto& [key, count] : counts) {
    json.Key(key);
    json.Integer(static_cast<long long>(count));
  }
  json.Key("warnings");
  json.BeginArray();
  for (const std::string& warning : report.warnings) json.String(warning);
  json.EndArray();
  json.EndObject();
  json.Finish();
}

// Why the input cannot be exported: the file named, what failed and why; `what` empty when
// it can. `*model` tells a model, which is converted first, from a scene file.
struct ExportRefusal {
  std::string path, what, reason;
};

// Making the output's folder comes last because it changes the disk: an input refused earlier
// leaves no new folder behind. `*model` is set only once the input has passed InputProblem, so the
// caller has to initialise it.
ExportRefusal ExportInputProblem(const ExportArgs& args, bool* model) {
  if (std::string problem = InputProblem(args.input); !problem.empty())
    return {args.input, kCannotRead, problem};
  const InputKind kind = SniffInput(args.input);
  *model = kind == InputKind::kCollada || kind == InputKind::kArchive;
  if (std::string problem = *model ? "" : SceneKindProblem(kind, /*index_too=*/false);
      !problem.empty())
    return {args.input, kWrongKind, problem};
  // Compared before anything is written, as the export would otherwise replace the file it reads.
  if (IsSameFile(args.input, args.output)) return {args.input, kOutputIsInput, kNothingWritten};
  if (std::string reason; !MakeFolderOf(args.output, &reason))
    return {args.output, kCannotWrite, reason};
  return {};
}

// For failures after the input checks, naming both input and output; a refusal by those checks
// goes through FailOnPath with the one path at fault.
int Fail(const ExportArgs& args, const std::string& what, const std::string& reason) {
  return FailNamingOutput("export", args.input, args.output, what, reason, args.json);
}

// A model is converted into a temporary folder first, removed once its scene file is
// exported (or not).
int RunExport(const ExportArgs& args) {
  bool model = false;
  if (const ExportRefusal refusal = ExportInputProblem(args, &model); !refusal.what.empty())
    return FailOnPath("export", refusal.path, refusal.what, refusal.reason, args.json);
  // Declared outside the branch that fills it, because the temporary scene file has to last until
  // ExportSceneFile has read it.
  TemporaryConversion conversion;
  std::u16string scene = platform::PathFromNative(args.input);
  if (model) {
    WarnOnSettingsFile("export", texture::ReadTextureSettings());
    std::string reason;
    const bool converted = conversion.Run(args.input, Interrupts(), &reason);
    // Printed before the result is looked at, so a failed conversion shows its warnings too.
    for (const std::string& warning : conversion.Warnings()) PrintPathWarning(args.input, warning);
    if (!converted) return Fail(args, "not converted", reason);
    scene = conversion.SceneFile();
  }
  gltf::ExportOptions options;
  options.force = args.force;
  options.cancel = Interrupts();
  gltf::ExportReport report;
  const bool ok =
      gltf::ExportSceneFile(scene, platform::PathFromNative(args.output), options, &report);
  for (const std::string& warning : report.warnings) PrintPathWarning(args.input, warning);
  if (!ok) return Fail(args, "not exported", report.error);
  // Not subject to Quiet(), which is asked only afterwards, for the summary line. With --json that
  // line is dropped as well, so it never follows the JSON object on stdout.
  if (args.json) PrintExportJson(args, report);
  if (Quiet() || args.json) return kExitOk;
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

}  // namespace

void AddExportCommand(CLI::App& app) {
  auto args = std::make_shared<ExportArgs>();
  CLI::App* sub = app.add_subcommand(
      "export", "write a scene file, or a model converted first, as glTF 2.0 (.glb or .gltf)");
  sub->footer(
      "Reads a scene file as a host does and writes it as glTF 2.0: the tree's nodes with\n"
      "their names and transforms under one root node that turns inches into metres and Z up\n"
      "into Y up, one mesh per material group (shared where placements are equal), the\n"
      "materials' colours, opacities and textures. A face whose back has another material\n"
      "than its front is two single-sided surfaces, each in its own material. A .glb holds\n"
      "everything; a .gltf gets its buffer (NAME.bin) and its texture images (NAME_0.png...)\n"
      "beside it, named after it; a file there of that name that the .gltf being replaced\n"
      "does not name is refused (exit code 1) unless --force. A model (COLLADA .dae, KMZ or\n"
      "zip) is converted first, as convert does, into a temporary folder removed afterwards.\n"
      "A scene file that does not read whole writes nothing (exit code 1).");
  sub->add_option("file", args->input, "the scene file (.mod), or a model (.dae, .kmz)")
      ->required();
  sub->add_option("-o,--output", args->output,
                  "the glTF file to write (its folder made when missing)")
      ->required()
      ->type_name("OUT.glb|OUT.gltf")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            // To CLI11 an empty string means accepted and any other text is the error. This is
            // settled while the command line is parsed, so RunExport can count on one of the two
            // extensions.
            return HasGltfExtension(text) ? std::string() : "must end in .glb or .gltf";
          },
          ""));
  sub->add_flag("--force", args->force,
                "replace files beside a .gltf that another export (or anyone) wrote");
  sub->add_flag("--json", args->json, "one JSON object on stdout instead of the summary line");
  sub->callback([args] {
    // Has to come before RunExport, which hands Interrupts() to both long steps.
    CatchInterrupts("export");
    SetExitCode(ExitCodeAfterInterrupts(RunExport(*args)));
  });
}

}  // namespace tavrin::tool
