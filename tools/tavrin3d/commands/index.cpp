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
#include "tools/tavrin3d/report/json_writer.h"

namespace tavrin::tool {
namespace {

struct IndexOptions {
  std::string input, output;
  bool json = false;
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

IndexWrite WriteIndexFile(const std::string& in, const std::u16string& out, bool json) {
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
  if (damage.empty())
    FailOnPath("index", in, "not indexed, nothing written", facts.failure, json);
  else
    FailOnPath("index", in, "damaged, nothing written", damage, json);
  return IndexWrite::kNotRead;
}

// {"schema":1,"path":IN,"output":OUT}: what --json prints once the index file is in place.
void PrintIndexDone(const std::string& in, const std::string& out) {
  JsonWriter json(stdout);
  BeginJsonDocument(json);
  json.Key("path");
  json.String(in);
  json.Key("output");
  json.String(out);
  json.EndObject();
  json.Finish();
}

int RunIndex(const IndexOptions& options) {
  const std::string& in = options.input;
  const bool json = options.json;
  const InputRefusal refusal = RefuseSceneInput(in, /*index_too=*/false);
  if (refusal.refused()) return FailOnPath("index", in, refusal.what, refusal.reason, json);
  const std::string out = options.output.empty() ? DefaultOutput(in) : options.output;
  if (IsSameFile(in, out)) return FailOnPath("index", in, kOutputIsInput, kNothingWritten, json);
  if (std::string reason; !MakeFolderOf(out, &reason))
    return FailOnPath("index", out, kCannotWrite, reason, json);
  // Written beside the index file and renamed over it once whole: a failure or a kill
  // leaves the earlier index file as it was.
  platform::FileReplacement replacement;
  std::string error;
  if (!replacement.Begin(platform::PathFromNative(out), &error))
    return FailOnPath("index", out, kCannotWrite, error, json);
  switch (WriteIndexFile(in, replacement.TempPath(), json)) {
    case IndexWrite::kWritten:
      break;
    case IndexWrite::kWriteFailed:
      return FailOnPath("index", out, kCannotWrite, replacement.WhyWritesFail(), json);
    case IndexWrite::kNotRead:
      return kExitFailure;
  }
  if (!replacement.Commit(&error)) return FailOnPath("index", out, kCannotWrite, error, json);
  if (json) PrintIndexDone(in, out);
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
  sub->add_flag("--json", options->json, "one JSON object on stdout");
  sub->callback([options] { SetExitCode(RunIndex(*options)); });
}

}  // namespace tavrin::tool
