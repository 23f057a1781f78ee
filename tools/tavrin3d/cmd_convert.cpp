// SPDX-License-Identifier: MIT
// tavrin3d convert MODEL... [--temp DIR] [--json] [--preview]
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Tavrin3DFileSketchup/convert.h"
#include "platform/text/escape.h"
#include "platform/text/utf.h"
#include "surface/last_error.h"
#include "surface/output_folder.h"
#include "tools/tavrin3d/commands.h"
#include "tools/tavrin3d/convert_output.h"
#include "tools/tavrin3d/preview/preview_file.h"

namespace tavrin::tool {
namespace {

constexpr char kUsage[] =
    "usage: tavrin3d convert MODEL... [--temp DIR] [--json] [--preview]\n"
    "\n"
    "Converts each model (COLLADA .dae, KMZ or zip) into its output folder DIR/F, F being\n"
    "the model's file name: F.mod (scene file), Texture/ (the texture images, reduced by\n"
    "the texture settings) and F.pre (index file). Prints the folder and a summary.\n"
    "\n"
    "  --temp DIR  the temporary directory for this run (made when missing); default:\n"
    "              $TMPDIR when absolute, else /tmp/tavrin3d-<uid>\n"
    "  --json      one JSON document on stdout instead of text\n"
    "  --preview   also draw the scene file into preview.png in the output folder\n"
    "              (as tavrin3d preview does, 1024x768)\n";

// Creates DIR when needed and makes it the temporary directory of the library.
bool UseTempDirectory(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::filesystem::path absolute = std::filesystem::absolute(dir, ec);
  if (ec || !std::filesystem::is_directory(absolute, ec)) {
    const std::string message = "cannot use '" + dir + "' as the temporary directory";
    PrintError(message.c_str());
    return false;
  }
  return ::setenv("TMPDIR", absolute.lexically_normal().c_str(), 1) == 0;
}

ConvertOutcome ConvertOne(const std::string& model) {
  ConvertOutcome outcome;
  outcome.model = model;
  std::u16string folder;
  const auto start = std::chrono::steady_clock::now();
  outcome.ok = SaveSKPToMod(platform::PathFromNative(model), &folder);
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  outcome.output_folder = platform::PathToNative(folder);
  outcome.report = LastConversionReport();
  if (!outcome.ok) outcome.error = LastError().empty() ? "the conversion failed" : LastError();
  return outcome;
}

// Draws the converted scene file into preview.png beside it; false after printing why.
bool WritePreview(const ConvertOutcome& outcome, bool print) {
  const std::u16string png = outcome.report.output_folder + u"/preview.png";
  preview::PreviewReport report;
  const bool ok =
      preview::PreviewSceneFile(outcome.report.scene_file, png, preview::PreviewOptions(), &report);
  for (const std::string& warning : report.warnings)
    std::fprintf(stderr, "tavrin3d: warning: %s: preview: %s\n", outcome.model.c_str(),
                 warning.c_str());
  if (!ok) {
    PrintError((outcome.model + ": preview: " + report.error).c_str());
  } else if (print) {
    std::printf("  preview: %s\n", platform::PathToNative(png).c_str());
  }
  return ok;
}

}  // namespace

int RunConvert(int argc, char** argv) {
  std::vector<std::string> models;
  std::string temp;
  bool json = false, preview = false;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return kExitOk;
    } else if (arg == "--json") {
      json = true;
    } else if (arg == "--preview") {
      preview = true;
    } else if (arg == "--temp") {
      if (i + 1 >= argc) {
        PrintError("--temp needs a directory");
        return kExitUsage;
      }
      temp = argv[++i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      const std::string message = "unknown option '" + arg + "' (see tavrin3d convert --help)";
      PrintError(message.c_str());
      return kExitUsage;
    } else {
      models.push_back(arg);
    }
  }
  if (models.empty()) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  // The output folder is named after the model's file name: two models of one name would
  // replace each other's output within this run.
  std::map<std::u16string, std::string> by_folder;
  for (const std::string& model : models) {
    const auto [found, added] =
        by_folder.emplace(ModelFileName(platform::PathFromNative(model)), model);
    if (!added) {
      const std::string message = found->second + " and " + model +
                                  " would share one output folder (it is named after the file "
                                  "name); convert them in separate runs, nothing was converted";
      PrintError(message.c_str());
      return kExitUsage;
    }
  }
  if (!temp.empty() && !UseTempDirectory(temp)) return kExitFailure;

  const bool progress = models.size() > 1 && ::isatty(STDERR_FILENO);
  JsonWriter writer(stdout);
  if (json) {
    writer.BeginObject();
    writer.Key("conversions");
    writer.BeginArray();
  }
  int failed = 0;
  for (std::size_t i = 0; i < models.size(); ++i) {
    if (progress) {
      std::fprintf(stderr, "\r\033[K[%zu/%zu] %s", i + 1, models.size(), models[i].c_str());
      std::fflush(stderr);
    }
    const ConvertOutcome outcome = ConvertOne(models[i]);
    if (progress) std::fputs("\r\033[K", stderr);
    if (!outcome.ok) ++failed;
    if (json) {
      WriteConvertJson(writer, outcome);
    } else if (outcome.ok) {
      PrintConvertText(stdout, outcome);
    } else {
      const std::string message = outcome.model + ": " + outcome.error;
      PrintError(message.c_str());
      std::fprintf(stderr, "  output folder: %s\n",
                   platform::EscapeControls(outcome.output_folder).c_str());
    }
    if (preview && outcome.ok && !WritePreview(outcome, !json)) ++failed;
    std::fflush(stdout);
  }
  if (json) {
    writer.EndArray();
    writer.Key("failed");
    writer.Integer(failed);
    writer.EndObject();
    writer.Finish();
  }
  return failed == 0 ? kExitOk : kExitFailure;
}

}  // namespace tavrin::tool
