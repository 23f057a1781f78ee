// SPDX-License-Identifier: MIT
// tavrin3d index FILE.mod [-o FILE.pre]: writes a scene file's index file, as a conversion
// does after writing the scene file.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file/atomic_write.h"
#include "platform/text/utf.h"
#include "scene/index_stream.h"
#include "scene/scene_file_reader.h"
#include "tools/tavrin3d/commands/commands.h"
#include "tools/tavrin3d/commands/make_folders.h"

namespace tavrin::tool {
namespace {

struct IndexOptions {
  std::string input, output;
};

std::string DefaultOutput(const std::string& input) {
  constexpr std::string_view kScene = ".mod";
  if (input.size() > kScene.size() && input.ends_with(kScene))
    return input.substr(0, input.size() - kScene.size()) + ".pre";
  return input + ".pre";
}

// How writing the index file of a scene file went; a scene file that does not read whole
// has printed its own error.
enum class IndexWrite { kWritten, kWriteFailed, kNotRead };

IndexWrite WriteIndexFile(const std::string& in, const std::u16string& out) {
  // One pass over the scene file, holding one node's faces at a time. Only a file that
  // reads whole is indexed: its index takes the earlier one's place.
  scene::IndexStreamTimes times;
  scene::ReadBackFacts facts;
  switch (StreamIndexFile(platform::PathFromNative(in), out, &times, &facts,
                          scene::EntryThread::kOwn)) {
    case scene::IndexStreamResult::kWritten:
      // Read to its top node's end; still damaged if more bytes follow or nodes are missing.
      if (facts.bytes_left == 0 && facts.nodes_read >= facts.header_nodes)
        return IndexWrite::kWritten;
      break;
    case scene::IndexStreamResult::kWriteFailed:
      return IndexWrite::kWriteFailed;
    case scene::IndexStreamResult::kNeedsTree:
      break;
  }
  const std::string damage = scene::SceneFileDamage(platform::PathFromNative(in));
  PrintPathError("index", in,
                 damage.empty() ? "nothing written: " + facts.failure
                                : "not read whole, nothing written: " + damage);
  return IndexWrite::kNotRead;
}

int RunIndex(const IndexOptions& options) {
  const std::string& in = options.input;
  std::string problem = InputProblem(in);
  if (problem.empty()) problem = SceneKindProblem(SniffInput(in), /*index_too=*/false);
  if (!problem.empty()) {
    PrintPathError("index", in, problem);
    return kExitFailure;
  }
  const std::string out = options.output.empty() ? DefaultOutput(in) : options.output;
  if (IsSameFile(in, out)) {
    PrintPathError("index", in, kOutputIsInput);
    return kExitFailure;
  }
  if (std::string reason; !MakeFolderOf(out, &reason)) {
    PrintPathError("index", out, "cannot be written: " + reason);
    return kExitFailure;
  }
  // Written beside the index file and renamed over it once whole: a failure or a kill
  // leaves the earlier index file as it was.
  platform::FileReplacement replacement;
  std::string error;
  if (!replacement.Begin(platform::PathFromNative(out), &error)) {
    PrintPathError("index", out, "cannot be written: " + error);
    return kExitFailure;
  }
  switch (WriteIndexFile(in, replacement.TempPath())) {
    case IndexWrite::kWritten:
      break;
    case IndexWrite::kWriteFailed:
      PrintPathError("index", out, "cannot be written: " + replacement.WhyWritesFail());
      return kExitFailure;
    case IndexWrite::kNotRead:
      return kExitFailure;
  }
  if (!replacement.Commit(&error)) {
    PrintPathError("index", out, "cannot be written: " + error);
    return kExitFailure;
  }
  if (Verbose()) std::printf("%s -> %s\n", in.c_str(), out.c_str());
  return kExitOk;
}

}  // namespace

void AddIndexCommand(CLI::App& app) {
  auto options = std::make_shared<IndexOptions>();
  CLI::App* sub = app.add_subcommand("index", "read a scene file and write its index file");
  sub->footer(
      "Reads a scene file and writes its index file, by default next to it with .mod\n"
      "replaced by .pre. A scene file that does not read whole (a header cut or rejected,\n"
      "a record cut, bytes after the top node, fewer nodes than its header counts) writes\n"
      "nothing and names the byte and the field (exit code 1). The index file is written\n"
      "beside the earlier one and takes its place once whole: a failure leaves the earlier\n"
      "one as it was.");
  sub->add_option("file", options->input, "the scene file (.mod)")->required();
  sub->add_option("-o,--output", options->output, "the index file to write")->type_name("FILE.pre");
  sub->callback([options] { SetExitCode(RunIndex(*options)); });
}

}  // namespace tavrin::tool
