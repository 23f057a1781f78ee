// SPDX-License-Identifier: MIT
// tavrin3d export FILE.mod -o OUT.glb|OUT.gltf
#include <CLI/CLI.hpp>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/text/utf.h"
#include "tools/tavrin3d/commands/commands.h"
#include "tools/tavrin3d/gltf/gltf_export.h"
#include "tools/tavrin3d/report/json_writer.h"

namespace tavrin::tool {
namespace {

struct ExportArgs {
  std::string input, output;
  bool json = false;
};

bool HasGltfExtension(std::string_view path) {
  const auto ends_with = [&](std::string_view ext) {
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

int RunExport(const ExportArgs& args) {
  const InputRefusal refusal = RefuseSceneInput(args.input, /*index_too=*/false);
  if (refusal.refused())
    return FailOnPath("export", args.input, refusal.what, refusal.reason, args.json);
  if (IsSameFile(args.input, args.output))
    return FailOnPath("export", args.input, kOutputIsInput, kNothingWritten, args.json);
  gltf::ExportReport report;
  const bool ok = gltf::ExportSceneFile(platform::PathFromNative(args.input),
                                        platform::PathFromNative(args.output), &report);
  for (const std::string& warning : report.warnings) PrintPathWarning(args.input, warning);
  if (!ok) return FailOnPath("export", args.input, "not exported", report.error, args.json);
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
  CLI::App* sub = app.add_subcommand("export", "write a scene file as glTF 2.0 (.glb or .gltf)");
  sub->footer(
      "Reads a scene file as a host does and writes it as glTF 2.0: the tree's nodes with\n"
      "their names and transforms under one root node that turns inches into metres and Z up\n"
      "into Y up, one mesh per material group (shared where placements are equal), the\n"
      "materials' colours, opacities and textures. A face whose back has another material\n"
      "than its front is two single-sided surfaces, each in its own material. A .glb holds\n"
      "everything; a .gltf gets its buffer (.bin) and the texture images beside it. A scene\n"
      "file that does not read whole writes nothing (exit code 1).");
  sub->add_option("file", args->input, "the scene file (.mod)")->required();
  sub->add_option("-o,--output", args->output, "the glTF file to write")
      ->required()
      ->type_name("OUT.glb|OUT.gltf")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            return HasGltfExtension(text) ? std::string() : "must end in .glb or .gltf";
          },
          ""));
  sub->add_flag("--json", args->json, "one JSON object on stdout instead of the summary line");
  sub->callback([args] { SetExitCode(RunExport(*args)); });
}

}  // namespace tavrin::tool
