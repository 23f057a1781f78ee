// SPDX-License-Identifier: MIT
// tavrin3d preview FILE.mod [-o OUT.png] [--size WxH] [--view V] [--no-textures]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/text/utf.h"
#include "tools/tavrin3d/commands.h"
#include "tools/tavrin3d/preview/preview_file.h"

namespace tavrin::tool {
namespace {

// Turns a preview command line into input and output paths plus drawing options, draws the scene
// file through PreviewSceneFile and reports the result. RunPreview hands its arguments to
// ParsePreviewArgs, which either fills one PreviewArgs or ends the command with an exit code.
// Drawing starts only once the whole line has been accepted. Errors and warnings go to stderr, the
// closing summary to stdout.
constexpr char kUsage[] =
    "usage: tavrin3d preview FILE.mod [-o OUT.png] [--size WxH] [--view VIEW] [--no-textures]\n"
    "\n"
    "Reads a scene file as a host does and draws it into a PNG (by default FILE with .mod\n"
    "replaced by .png): an orthographic view that frames the model box, faces in their\n"
    "materials' colours, opacities and textures, back sides in the back side's material.\n"
    "\n"
    "  -o OUT.png     the picture to write\n"
    "  --size WxH     its size in pixels (default 1024x768; at most 16384 a side and\n"
    "                 16777216 pixels)\n"
    "  --view VIEW    iso (default: from the south-east, above), front (from the south),\n"
    "                 back, left (from the west), right, top, bottom\n"
    "  --no-textures  draw textured materials in their colour\n";

struct PreviewArgs {
  // Empty means not given: a second file is detected by a filled input, and an empty output is
  // derived from the input.
  std::string input, output;
  preview::PreviewOptions options;
};

// Splits at the first lowercase x, so 10x20x30 fails on the x left in its second part. A bad
// height can leave the width already stored, so the outputs count only on true.
bool ParseSize(std::string_view text, std::uint32_t* width, std::uint32_t* height) {
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos || x == 0 || x + 1 == text.size()) return false;
  const auto number = [](std::string_view digits, std::uint32_t* out) {
    // Five digits reach at most 99999, so the sum below cannot overflow 32 bits.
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

int Usage(const char* message) {
  PrintError(message);
  return kExitUsage;
}

// -1 to go on, or the exit code to end with.
int ParsePreviewArgs(int argc, char** argv, PreviewArgs* args) {
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return kExitOk;
    } else if (arg == "-o" || arg == "--output") {
      if (!has_value) return Usage("preview: -o needs a file name");
      args->output = argv[++i];
    } else if (arg == "--size") {
      preview::PreviewOptions& o = args->options;
      // The checks run left to right: argv[i + 1] is read only when it exists, and the sizes are
      // compared only after parsing. The message and kUsage repeat the limits as plain numbers, so
      // change them together.
      if (!has_value || !ParseSize(argv[i + 1], &o.width, &o.height) || o.width == 0 ||
          o.height == 0 || o.width > preview::kMaxSide || o.height > preview::kMaxSide ||
          std::uint64_t{o.width} * o.height > preview::kMaxPixels)
        return Usage("preview: --size needs WxH, each 1 to 16384, 16777216 pixels at most");
      ++i;
    } else if (arg == "--view") {
      if (!has_value || !preview::ParseView(argv[i + 1], &args->options.view))
        return Usage("preview: --view needs iso, front, back, left, right, top or bottom");
      ++i;
    } else if (arg == "--no-textures") {
      args->options.textures = false;
    } else if (!arg.empty() && arg[0] == '-') {
      // A lone - ends up here too; a file whose name starts with a dash needs a path such as
      // ./-a.mod.
      PrintError(("preview: unknown option '" + std::string(arg) + "'").c_str());
      return kExitUsage;
    } else if (!args->input.empty()) {
      return Usage("preview: one file at a time");
    } else {
      args->input = arg;
    }
  }
  if (args->input.empty()) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  // house.mod gives house.png, while house.dat gives house.dat.png. The length test keeps a bare
  // .mod from losing its whole name.
  if (args->output.empty()) {
    const std::string& in = args->input;
    args->output =
        (in.size() > 4 && in.ends_with(".mod") ? in.substr(0, in.size() - 4) : in) + ".png";
  }
  return -1;
}

}  // namespace

int RunPreview(int argc, char** argv) {
  PreviewArgs args;
  // Zero also ends the run, since help returns kExitOk.
  if (const int code = ParsePreviewArgs(argc, argv, &args); code >= 0) return code;
  preview::PreviewReport report;
  const bool ok =
      preview::PreviewSceneFile(platform::PathFromNative(args.input),
                                platform::PathFromNative(args.output), args.options, &report);
  // Printed before the result is checked, so a failed drawing still shows its warnings.
  for (const std::string& warning : report.warnings)
    std::fprintf(stderr, "tavrin3d: warning: %s: %s\n", args.input.c_str(), warning.c_str());
  if (!ok) {
    PrintError((args.input + ": " + report.error).c_str());
    return kExitFailure;
  }
  std::printf("%s: %ux%u, %llu triangles drawn, read %.3f s, drawn %.3f s\n", args.output.c_str(),
              args.options.width, args.options.height,
              static_cast<unsigned long long>(report.triangles), report.read_seconds,
              report.render_seconds);
  return kExitOk;
}

}  // namespace tavrin::tool
