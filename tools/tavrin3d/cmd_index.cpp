// SPDX-License-Identifier: MIT
// tavrin3d index FILE.mod [-o FILE.pre]: reads a scene file into a tree and writes its
// index file, as a conversion does after writing the scene file.
#include <cstdio>
#include <string>
#include <string_view>

#include "fileio/index_file.h"
#include "platform/text/utf.h"
#include "scene/scene_file_reader.h"
#include "tools/tavrin3d/commands.h"

namespace tavrin::tool {
namespace {

// Rebuilds an index file from a scene file. RunIndex reads the scene into a tree under root and
// passes that same tree to the index writer. Reading can fail in two degrees: an outright refusal
// ends the run before an output file is written, while damage further on only warns and the part
// that was read is still written.
constexpr const char* kUsage =
    "usage: tavrin3d index FILE.mod [-o FILE.pre]\n"
    "Reads a scene file into a scene tree and writes the tree as an index file, by default\n"
    "next to it with .mod replaced by .pre. A file whose header is cut or rejected (version\n"
    "above 102, another stamp) writes nothing (exit code 1). A file damaged further on\n"
    "writes the index of what was read and warns.\n";

// "a.mod" becomes "a.pre". Any other name just gains the ending: "a.MOD" gives "a.MOD.pre", and a
// bare ".mod" gives ".mod.pre", since the name must be longer than the ending to be cut.
std::string DefaultOutput(const std::string& input) {
  constexpr std::string_view kScene = ".mod";
  if (input.size() > kScene.size() && input.ends_with(kScene))
    return input.substr(0, input.size() - kScene.size()) + ".pre";
  return input + ".pre";
}

}  // namespace

int RunIndex(int argc, char** argv) {
  const char* input = nullptr;
  const char* output = nullptr;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return kExitOk;
    }
    if (arg == "-o" || arg == "--output") {
      if (i + 1 >= argc) {
        PrintError("index: -o needs a file name");
        return kExitUsage;
      }
      // The pointer stays valid because argv outlives the loop. A repeated option keeps the last
      // name.
      output = argv[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      PrintError(("index: unknown option '" + std::string(arg) + "'").c_str());
      return kExitUsage;
    } else if (input) {
      PrintError("index: one file at a time");
      return kExitUsage;
    } else {
      input = argv[i];
    }
  }
  if (!input) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  const std::string in = input;
  const std::string out = output ? std::string(output) : DefaultOutput(in);
  CSceneNode root;
  CSceneFileReader reader;
  if (!reader.ReadSceneFile(platform::PathFromNative(in), root)) {
    PrintError((in + ": not read, nothing written: byte " + std::to_string(reader.FailureOffset()) +
                ", " + reader.FailureReason())
                   .c_str());
    return kExitFailure;
  }
  // Reached only when ReadSceneFile returned true, so this is a partial read: root holds what came
  // before the failure, and the run can still end with success.
  if (reader.HasFailed()) {
    std::fprintf(stderr, "tavrin3d: warning: %s: reading stopped at byte %llu, %s\n", in.c_str(),
                 static_cast<unsigned long long>(reader.FailureOffset()),
                 reader.FailureReason().c_str());
  }
  CDataFile file;
  // Closing is part of the test because buffered data may fail to reach the disk only then. It is
  // skipped when the writing has already failed.
  if (!WritePreFile(file, platform::PathFromNative(out), root) || !file.Close()) {
    PrintError((out + ": cannot be written").c_str());
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace tavrin::tool
