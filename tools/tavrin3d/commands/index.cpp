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
#include "scene/index_file.h"
#include "scene/index_stream.h"
#include "scene/scene_file_reader.h"
#include "tools/tavrin3d/commands/commands.h"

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

// How writing the index file of a scene file went; a scene file that does not read has
// printed its own error.
enum class IndexWrite { kWritten, kWriteFailed, kNotRead };

IndexWrite WriteIndexFile(const std::string& in, const std::u16string& out) {
  // One pass over the scene file, holding one node's faces at a time, gives the bytes the
  // tree gives; a file that does not read whole goes the way of the tree, whose rules cover
  // damaged files.
  scene::IndexStreamTimes times;
  switch (StreamIndexFile(platform::PathFromNative(in), out, &times, nullptr,
                          scene::EntryThread::kOwn)) {
    case scene::IndexStreamResult::kWritten:
      return IndexWrite::kWritten;
    case scene::IndexStreamResult::kWriteFailed:
      return IndexWrite::kWriteFailed;
    case scene::IndexStreamResult::kNeedsTree:
      break;
  }
  CSceneNode root;
  scene::CSceneFileReader reader;
  if (!reader.ReadSceneFile(platform::PathFromNative(in), root)) {
    PrintPathError("index", in,
                   "not read, nothing written: byte " + std::to_string(reader.FailureOffset()) +
                       ", " + reader.FailureReason());
    return IndexWrite::kNotRead;
  }
  if (reader.HasFailed()) {
    PrintPathWarning("index", in,
                     "reading stopped at byte " + std::to_string(reader.FailureOffset()) + ", " +
                         reader.FailureReason() + "; the index holds what was read");
  }
  fileio::CDataFile file;
  const bool written = scene::WritePreFile(file, out, root);
  return file.Close() && written ? IndexWrite::kWritten : IndexWrite::kWriteFailed;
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
      "replaced by .pre. A file whose header is cut or rejected (version\n"
      "above 102, another stamp) writes nothing (exit code 1). A file damaged further on\n"
      "writes the index of what was read and warns. The index file is written beside the\n"
      "earlier one and takes its place once whole: a failure leaves the earlier one as it was.");
  sub->add_option("file", options->input, "the scene file (.mod)")->required();
  sub->add_option("-o,--output", options->output, "the index file to write")->type_name("FILE.pre");
  sub->callback([options] { SetExitCode(RunIndex(*options)); });
}

}  // namespace tavrin::tool
