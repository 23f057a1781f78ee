// SPDX-License-Identifier: MIT
// tavrin3d dump FILE [--json] [--depth N]: a scene file or an index file, recognised by its
// first bytes, as an indented tree or as JSON.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/text/utf.h"
#include "tools/tavrin3d/commands/commands.h"
#include "tools/tavrin3d/commands/validators.h"
#include "tools/tavrin3d/report/dump_model.h"

namespace tavrin::tool {
namespace {

// Refuses a file that is neither a scene nor an index, parses it down to the asked depth and
// prints the result to stdout as a tree or as JSON. CLI11 fills the options while it reads the
// command line and then runs the callback, which stores the exit code. A parse that meets damage
// still gives a dump to print; its error is reported after that and decides the exit code.
struct DumpOptions {
  std::string file;
  bool json = false;
  // Stays -1 when --depth is not given, which keeps that case apart from 0, the top node alone.
  int depth = -1;
};

int Report(const std::optional<DumpError>& error, const std::string& path) {
  if (!error) return kExitOk;
  PrintFileError(path, "damaged", DamageText(*error));
  return kExitFailure;
}

int RunDump(const DumpOptions& options) {
  const std::string& path = options.file;
  InputRefusal refusal = RefuseSceneInput(path, /*index_too=*/true);
  // Sniffed only when there is no refusal yet, so this reason cannot replace an earlier one.
  if (!refusal.refused() && SniffInput(path) == InputKind::kOther)
    refusal = {kWrongKind, "is neither a scene file nor an index file"};
  if (refusal.refused())
    return FailOnPath("dump", path, refusal.what, refusal.reason, options.json);
  SetDumpDepth(options.depth);
  const std::u16string wide = platform::PathFromNative(path);
  if (DetectFileKind(wide) == FileKind::kIndex) {
    const IndexDump dump = ParseIndexFile(wide, options.depth);
    (options.json ? PrintIndexJson : PrintIndex)(dump, path, stdout);
    // Flushed before Report, so that what was read is out before the error about the damage.
    std::fflush(stdout);
    return Report(dump.error, path);
  }
  const SceneDump dump = ParseSceneFile(wide, options.depth);
  (options.json ? PrintSceneJson : PrintScene)(dump, path, stdout);
  std::fflush(stdout);
  return Report(dump.error, path);
}

}  // namespace

void AddDumpCommand(CLI::App& app) {
  // Shared with the callback, because CLI11 writes into the options and runs the callback after
  // this function has returned.
  auto options = std::make_shared<DumpOptions>();
  CLI::App* sub =
      app.add_subcommand("dump", "print a scene file (.mod) or an index file (.pre) as a tree");
  sub->footer(
      "Prints a scene file (.mod) or an index file (.pre), recognised by content, as an\n"
      "indented tree: node names, containers, counts of faces, meshes, vertices and\n"
      "triangles, transforms and material names. A damaged file (cut, bytes after the top\n"
      "node, fewer nodes than its header counts) prints what was read, then an error naming\n"
      "the byte offset and the field (exit code 1). Only what is printed is kept: --depth\n"
      "bounds the memory too.");
  sub->add_option("file", options->file, "the scene or index file")->required();
  sub->add_flag("--json", options->json, "one JSON document instead of text");
  sub->add_option("--depth", options->depth,
                  "print nodes down to N levels below the top node (0: the top node only); "
                  "deeper nodes are counted")
      ->check(AtLeast(0))
      ->type_name("N");
  sub->callback([options] { SetExitCode(RunDump(*options)); });
}

}  // namespace tavrin::tool
