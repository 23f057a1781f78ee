// SPDX-License-Identifier: MIT
// tavrin3d convert MODEL... [-o DIR] [--json] [--deterministic] [--preview]
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "Tavrin3DFileSketchup/convert.h"
#include "platform/guid/guid.h"
#include "platform/text/utf.h"
#include "surface/last_error.h"
#include "tools/tavrin3d/commands.h"
#include "tools/tavrin3d/convert_output.h"
#include "tools/tavrin3d/preview/preview_file.h"

namespace tavrin::tool {
namespace {

// Converts a list of models one after another, reporting each as it finishes and counting the
// failures. The command-line options are gathered here and handed to RunConvert, which first
// settles the temporary directory through the TMPDIR environment variable, as the library puts its
// output there. ConvertOne then checks and converts a model, and its outcome goes to the JSON or
// text report and, on request, to the preview. g_progress is shared between the loop and the step
// handler, so it is set before each conversion starts.
struct ConvertOptions {
  std::vector<std::string> models;
  std::string output;
  bool json = false;
  bool deterministic = false;
  bool preview = false;
};

// Creates DIR when needed and makes it the temporary directory of the library.
bool UseTempDirectory(const std::string& dir, const char* what, bool json) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::filesystem::path absolute = std::filesystem::absolute(dir, ec);
  // The last test keeps an error raised by is_directory itself from being overwritten. A plain
  // file under that name raises no error, so it gets not_a_directory here.
  if (!ec && !std::filesystem::is_directory(absolute, ec) && !ec)
    ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) {
    const std::string reason = std::string("cannot be made the ") + what + ": " + ec.message();
    if (json) WriteJsonError(stdout, "convert", dir, reason);
    PrintPathError("convert", dir, reason);
    return false;
  }
  // The absolute form keeps the variable's meaning independent of the current directory, and the
  // final 1 replaces a value already set.
  return ::setenv("TMPDIR", absolute.lexically_normal().c_str(), 1) == 0;
}

// Draws the converted scene file into preview.png beside it; false after printing why.
bool WritePreview(const ConvertOutcome& outcome, bool print) {
  const std::u16string png = outcome.report.output_folder + u"/preview.png";
  preview::PreviewReport report;
  const bool ok =
      preview::PreviewSceneFile(outcome.report.scene_file, png, preview::PreviewOptions(), &report);
  // Warnings are printed whether or not the drawing succeeded.
  for (const std::string& warning : report.warnings)
    PrintPathWarning("convert", outcome.model, "preview: " + warning);
  if (!ok) {
    PrintPathError("convert", outcome.model, "preview: " + report.error);
  } else if (print && !Quiet()) {
    std::printf("  preview: %s\n", platform::PathToNative(png).c_str());
  }
  return ok;
}

// FNV-1a over the model's bytes: the seed of its derived GUIDs.
std::uint64_t HashFile(const std::string& path) {
  // The hash carries over from one buffer to the next, so the read sizes do not affect it. An
  // empty file and one that cannot be opened both give this starting value.
  std::uint64_t hash = 0xCBF29CE484222325ull;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return hash;
  unsigned char buffer[1 << 16];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    for (ssize_t i = 0; i < n; ++i) hash = (hash ^ buffer[i]) * 0x100000001B3ull;
  ::close(fd);
  return hash;
}

// Checks the input before converting, so a rejected model comes back with only its name and error
// set and an empty output folder.
ConvertOutcome ConvertOne(const std::string& model, bool deterministic) {
  ConvertOutcome outcome;
  outcome.model = model;
  outcome.error = InputProblem(model);
  if (outcome.error.empty()) outcome.error = ModelKindProblem(SniffInput(model));
  if (!outcome.error.empty()) return outcome;
  // Must come before the conversion, which creates the GUIDs. The seed comes from the content, so
  // the same model under another path gets the same one.
  if (deterministic) platform::UseDerivedGuids(HashFile(model));
  std::u16string folder;
  // The clock covers the conversion alone, not the checks or the hashing above.
  const auto start = std::chrono::steady_clock::now();
  outcome.ok = SaveSKPToMod(platform::PathFromNative(model), &folder);
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Filled in on failure too, so that RunConvert can tell the user which folder was involved.
  outcome.output_folder = platform::PathToNative(folder);
  outcome.report = LastConversionReport();
  if (!outcome.ok) outcome.error = LastError().empty() ? "the conversion failed" : LastError();
  return outcome;
}

// The model being converted and its place in the run, for the progress line.
struct ProgressLine {
  std::string model;
  std::size_t index = 0, total = 0;
} g_progress;

// Returns to the start of the line and erases it first, so a shorter step name leaves nothing of a
// longer one behind.
void ShowStep(const char* step) {
  std::fprintf(stderr, "\r\033[K[%zu/%zu] %s: %s", g_progress.index, g_progress.total,
               g_progress.model.c_str(), step);
  std::fflush(stderr);
}

// A failed model does not stop the run: the rest are still converted, and the exit code reports
// failure if at least one failed.
int RunConvert(const ConvertOptions& options) {
  if (!options.output.empty()) {
    if (!UseTempDirectory(options.output, "output directory", options.json)) return kExitFailure;
  } else if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir && tmpdir[0] == '/') {
    // A TMPDIR that names a missing directory gets what -o gets.
    if (!UseTempDirectory(tmpdir, "temporary directory ($TMPDIR)", options.json))
      return kExitFailure;
  }

  // On a terminal, one line that follows the steps; cleared before the model's report.
  const bool progress = !Quiet() && ::isatty(STDERR_FILENO);
  if (progress) SetConversionStepHandler(ShowStep);
  JsonWriter writer(stdout);
  // The array is opened before the loop so that each outcome can be written as soon as it is
  // known.
  if (options.json) {
    writer.BeginObject();
    writer.Key("conversions");
    writer.BeginArray();
  }
  int failed = 0;
  const std::size_t total = options.models.size();
  // The output folder is named after the model's file name alone: a second model of that
  // name would replace what the first one's conversion wrote.
  std::set<std::string> converted_names;
  for (std::size_t i = 0; i < total; ++i) {
    const std::string& model = options.models[i];
    g_progress = {model, i + 1, total};
    if (!progress && Verbose() && !options.json)
      std::fprintf(stderr, "[%zu/%zu] %s\n", i + 1, total, model.c_str());
    // Without a slash rfind gives npos, and adding 1 wraps it to 0, so the whole text is the name.
    // For "a/b.dae" the slash is at 1 and the name starts at 2.
    const std::string name = model.substr(model.rfind('/') + 1);
    ConvertOutcome outcome;
    if (converted_names.count(name) != 0) {
      outcome.model = model;
      outcome.error = "another model of this run has the file name '" + name +
                      "' and its output folder: not converted";
    } else {
      outcome = ConvertOne(model, options.deterministic);
      // Only a success reserves the name. After a failed model, a later one with the same file
      // name is still tried.
      if (outcome.ok) converted_names.insert(name);
    }
    if (progress) std::fputs("\r\033[K", stderr);
    // Kept apart from outcome.ok: a failed preview makes the model count as failed, although its
    // conversion has by then been reported as successful.
    bool ok = outcome.ok;
    if (options.json) {
      WriteConvertJson(writer, outcome);
    } else if (outcome.ok) {
      if (!Quiet()) PrintConvertText(stdout, outcome);
    } else {
      PrintPathError("convert", model, outcome.error);
      if (!outcome.output_folder.empty() && !Quiet())
        std::fprintf(stderr, "  output folder: %s\n", outcome.output_folder.c_str());
    }
    if (!options.json)
      for (const auto& warning : outcome.report.statistics.notes.warnings)
        PrintPathWarning("convert", model, warning);
    if (options.preview && outcome.ok && !WritePreview(outcome, !options.json)) ok = false;
    if (!ok) ++failed;
    // Lets a reader on a pipe see each model's report without waiting for the whole run.
    std::fflush(stdout);
  }
  SetConversionStepHandler(nullptr);
  if (options.json) {
    writer.EndArray();
    writer.Key("converted");
    // Cast to a signed type before subtracting, to match the signed failure count. Three models
    // with one failure give 2.
    writer.Integer(static_cast<long long>(total) - failed);
    writer.Key("failed");
    writer.Integer(failed);
    writer.EndObject();
    writer.Finish();
  } else if (total > 1 && !Quiet()) {
    std::printf("%zu converted, %d failed\n", total - static_cast<std::size_t>(failed), failed);
  }
  return failed == 0 ? kExitOk : kExitFailure;
}

}  // namespace

void AddConvertCommand(CLI::App& app) {
  // The parser fills these fields after this function has returned. The callback's copy of the
  // pointer keeps them alive until then.
  auto options = std::make_shared<ConvertOptions>();
  CLI::App* sub = app.add_subcommand(
      "convert", "convert SketchUp models into output folders (scene, textures, index)");
  sub->footer(
      "Converts each model (COLLADA .dae, KMZ or zip) into its output folder DIR/F, F being\n"
      "the model's file name: F.mod (scene file), Texture/ (the texture images, reduced by\n"
      "the texture settings) and F.pre (index file). Prints the folder, a summary, the\n"
      "texture table and the model's warnings. The scene file holds the absolute paths of\n"
      "the texture images: move the folder and the paths in it no longer hold.");
  sub->add_option("model", options->models, "the model files")->required();
  sub->add_option("-o,--output,--temp", options->output,
                  "the directory of the output folders (made when missing); default: $TMPDIR "
                  "when absolute, else /tmp/tavrin3d-<uid>")
      ->type_name("DIR");
  sub->add_flag("--json", options->json, "one JSON document on stdout instead of text");
  sub->add_flag("--deterministic", options->deterministic,
                "derive every GUID from a hash of the model and the node's place in the tree, "
                "so that two conversions of one model give identical files (for tests and CI; "
                "hosts need unique GUIDs)");
  sub->add_flag("--preview", options->preview,
                "also draw the scene file into preview.png in the output folder (as tavrin3d "
                "preview does, 1024x768)");
  sub->callback([options] { SetExitCode(RunConvert(*options)); });
}

}  // namespace tavrin::tool
