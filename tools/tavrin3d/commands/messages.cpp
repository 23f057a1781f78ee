// SPDX-License-Identifier: MIT
// What every command shares: the exit code, -q and -v, and the one shape of its errors.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "platform/text/escape.h"
#include "tools/tavrin3d/commands/commands.h"
#include "tools/tavrin3d/report/json_writer.h"

namespace tavrin::tool {
namespace {

int g_exit_code = kExitOk;
bool g_quiet = false;
bool g_verbose = false;

}  // namespace

void AddOutputFlags(CLI::App& app) {
  app.add_flag("-q,--quiet", g_quiet, "print errors only");
  app.add_flag("-v,--verbose", g_verbose, "print each step too");
}

void SetExitCode(int code) { g_exit_code = code; }
int ExitCode() { return g_exit_code; }
bool Quiet() { return g_quiet; }
bool Verbose() { return g_verbose && !g_quiet; }

// Messages carry names from files and file names: control characters are escaped, so
// that nothing read can move the cursor, retitle the terminal or fake a line.
void PrintCommandError(std::string_view command, std::string_view message) {
  std::fprintf(stderr, "tavrin3d: %s: %s\n", platform::EscapeControls(command).c_str(),
               platform::EscapeControls(message).c_str());
}

void PrintPathError(std::string_view command, std::string_view path, std::string_view reason) {
  std::fprintf(stderr, "tavrin3d: %s: '%s': %s\n", platform::EscapeControls(command).c_str(),
               platform::EscapeControls(path).c_str(), platform::EscapeControls(reason).c_str());
}

int FailOnPath(std::string_view command, std::string_view path, std::string_view reason,
               bool json) {
  if (json) WriteJsonError(stdout, command, path, reason);
  PrintPathError(command, path, reason);
  return kExitFailure;
}

void PrintPathWarning(std::string_view command, std::string_view path, std::string_view message) {
  if (g_quiet) return;
  std::fprintf(stderr, "tavrin3d: %s: '%s': warning: %s\n",
               platform::EscapeControls(command).c_str(), platform::EscapeControls(path).c_str(),
               platform::EscapeControls(message).c_str());
}

}  // namespace tavrin::tool
