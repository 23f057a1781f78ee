// SPDX-License-Identifier: MIT
// tavrin3d preview FILE.mod [-o OUT.png] [--size WxH] [--view V] [--no-textures]
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "platform/text/utf.h"
#include "tools/tavrin3d/commands/commands.h"
#include "tools/tavrin3d/commands/make_folders.h"
#include "tools/tavrin3d/preview/preview_file.h"
#include "tools/tavrin3d/report/json_writer.h"

namespace tavrin::tool {
namespace {

// Draws a scene file into a PNG from the command line and reports the result as a summary line or
// a JSON object. The parser fills one shared PreviewArgs, and the validators on size and view
// refuse bad text while the command line is parsed, before the callback runs RunPreview.
// RunPreview turns the strings into renderer options, checks the input, settles the output path
// and makes its folder, then leaves the drawing to PreviewSceneFile. The exit code it returns goes
// to SetExitCode.
struct PreviewArgs {
  std::string input, output, size, view;
  bool no_textures = false;
  bool json = false;
};

// Splits at the first 'x', so "1024x768" gives 1024 and 768. A second 'x' falls into the height
// and fails there as a non-digit. When only the height is bad, the width has already been written,
// so the outputs count only when the result is true.
bool ParseSize(std::string_view text, std::uint32_t* width, std::uint32_t* height) {
  const std::size_t x = text.find('x');
  // Both sides need a character here, because the lambda below would read an empty text as 0.
  if (x == std::string_view::npos || x == 0 || x + 1 == text.size()) return false;
  const auto number = [](std::string_view digits, std::uint32_t* out) {
    // Five digits keep the value at 99999 or less, so the sum cannot overflow. Leading zeros count
    // as digits: "001024" is refused.
    if (digits.size() > 5) return false;
    std::uint32_t value = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    *out = value;
    return true;
  };
  return number(text.substr(0, x), width) && number(text.substr(x + 1), height);
}

// A size the renderer takes: each side 1 to kMaxSide, kMaxPixels at most.
bool ValidSize(std::string_view text, std::uint32_t* width, std::uint32_t* height) {
  // ParseSize must come first, since the later tests read what it stores. The product is taken in
  // 64 bits so that it cannot wrap. With the limits the option text gives, 16384x1024 is exactly
  // 16777216 pixels and passes, while 16384x1025 does not.
  return ParseSize(text, width, height) && *width > 0 && *height > 0 &&
         *width <= preview::kMaxSide && *height <= preview::kMaxSide &&
         std::uint64_t{*width} * *height <= preview::kMaxPixels;
}

// Width and height come from the options, not from the report, so they show the default size when
// none was given.
void PrintPreviewJson(const std::string& in, const std::string& out,
                      const preview::PreviewOptions& options,
                      const preview::PreviewReport& report) {
  JsonWriter json(stdout);
  BeginJsonDocument(json);
  json.Key("path");
  json.String(in);
  json.Key("output");
  json.String(out);
  json.Key("width");
  json.Integer(options.width);
  json.Key("height");
  json.Integer(options.height);
  json.Key("triangles");
  json.Integer(static_cast<long long>(report.triangles));
  json.Key("warnings");
  json.BeginArray();
  for (const std::string& warning : report.warnings) json.String(warning);
  json.EndArray();
  json.Key("seconds");
  json.BeginObject();
  json.Key("read");
  json.Seconds(report.read_seconds);
  json.Key("draw");
  json.Seconds(report.render_seconds);
  json.EndObject();
  json.EndObject();
  json.Finish();
}

// The steps run from checks to side effects: a refused input or an output that is the input
// returns before a folder is made or a picture is drawn.
int RunPreview(const PreviewArgs& args) {
  preview::PreviewOptions options;
  // The result can be dropped because the option's validator accepted the same text with the same
  // function. An empty text means the option was not given and leaves the default in
  // PreviewOptions.
  if (!args.size.empty()) ValidSize(args.size, &options.width, &options.height);  // checked
  if (!args.view.empty()) preview::ParseView(args.view, &options.view);
  options.textures = !args.no_textures;
  const InputRefusal refusal = RefuseSceneInput(args.input, /*index_too=*/false);
  if (refusal.refused())
    return FailOnPath("preview", args.input, refusal.what, refusal.reason, args.json);
  std::string output = args.output;
  if (output.empty()) {
    const std::string& in = args.input;
    // "box.mod" becomes "box.png" and "box.dat" becomes "box.dat.png". A name that is only ".mod"
    // has nothing before the suffix, so it is kept whole and becomes ".mod.png".
    output = (in.size() > 4 && in.ends_with(".mod") ? in.substr(0, in.size() - 4) : in) + ".png";
  }
  // Must precede the drawing, which would otherwise write the picture over the scene file.
  if (IsSameFile(args.input, output))
    return FailOnPath("preview", args.input, kOutputIsInput, kNothingWritten, args.json);
  if (std::string reason; !MakeFolderOf(output, &reason))
    return FailOnPath("preview", output, kCannotWrite, reason, args.json);
  preview::PreviewReport report;
  const bool ok = preview::PreviewSceneFile(platform::PathFromNative(args.input),
                                            platform::PathFromNative(output), options, &report);
  // Printed before the result is looked at, so a drawing that failed still shows its warnings.
  for (const std::string& warning : report.warnings) PrintPathWarning(args.input, warning);
  if (!ok)
    return FailNamingOutput("preview", args.input, output, "not drawn", report.error, args.json);
  // Quiet mode drops only the text line; JSON that was asked for is still printed.
  if (args.json)
    PrintPreviewJson(args.input, output, options, report);
  else if (!Quiet())
    std::printf("%s: %ux%u, %llu triangles drawn, read %.3f s, drawn %.3f s\n", output.c_str(),
                options.width, options.height, static_cast<unsigned long long>(report.triangles),
                report.read_seconds, report.render_seconds);
  return kExitOk;
}

}  // namespace

// The options are bound to fields of `args`, and parsing happens after this function has returned.
// The callback's copy of the shared pointer keeps those fields alive until then.
void AddPreviewCommand(CLI::App& app) {
  auto args = std::make_shared<PreviewArgs>();
  CLI::App* sub = app.add_subcommand("preview", "draw a scene file into a PNG picture");
  sub->footer(
      "Reads a scene file as a host does and draws it into a PNG (by default FILE with .mod\n"
      "replaced by .png): an orthographic view that frames the model box, faces in their\n"
      "materials' colours, opacities and textures, back sides in the back side's material.\n"
      "A scene file that does not read whole draws nothing (exit code 1).");
  sub->add_option("file", args->input, "the scene file (.mod)")->required();
  sub->add_option("-o,--output", args->output,
                  "the picture to write (its folder made when missing)")
      ->type_name("OUT.png");
  sub->add_option("--size", args->size,
                  "its size in pixels (default 1024x768; at most 16384 a side and 16777216 "
                  "pixels)")
      ->type_name("WxH")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            // The numbers are thrown away: the validator only judges the text, and RunPreview
            // parses it again. An empty string returned to CLI11 means the text is accepted.
            std::uint32_t w = 0, h = 0;
            return ValidSize(text, &w, &h)
                       ? std::string()
                       : "'" + text + "' is not WxH, each 1 to 16384, 16777216 pixels at most";
          },
          ""));
  sub->add_option("--view", args->view,
                  "iso (default: from the south-east, above), front (from the south), back, "
                  "left (from the west), right, top, bottom")
      ->type_name("VIEW")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            preview::View view;
            return preview::ParseView(text, &view) ? std::string() : "'" + text + "' is not a view";
          },
          ""));
  sub->add_flag("--no-textures", args->no_textures, "draw textured materials in their colour");
  sub->add_flag("--json", args->json, "one JSON object on stdout instead of the summary line");
  sub->callback([args] { SetExitCode(RunPreview(*args)); });
}

}  // namespace tavrin::tool
