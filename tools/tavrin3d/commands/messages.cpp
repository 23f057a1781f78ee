// SPDX-License-Identifier: MIT
// What every command shares: the exit code, -q and -v, and the one shape of its errors.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "platform/text/escape.h"
#include "tools/tavrin3d/commands/commands.h"
#include "tools/tavrin3d/commands/interrupts.h"
#include "tools/tavrin3d/report/json_writer.h"

namespace tavrin::tool {
namespace {

// Keeps the process-wide exit code and output flags, and gives errors a single shape. The Fail
// functions print to stderr, add a JSON object on stdout when asked, and return kExitFailure, so a
// command can return their result directly; only SetExitCode stores a code. Messages travel as
// "what: reason" strings, which WhatOf and ReasonOf take apart again.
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
// -q wins when both flags are given.
bool Verbose() { return g_verbose && !g_quiet; }

// Messages carry names from files and file names: control characters are escaped, so
// that nothing read can move the cursor, retitle the terminal or fake a line.
void PrintCommandError(std::string_view command, std::string_view message) {
  std::fprintf(stderr, "tavrin3d: %s: %s\n", platform::EscapeControls(command).c_str(),
               platform::EscapeControls(message).c_str());
}

int FailOnCommand(std::string_view command, std::string_view what, std::string_view reason,
                  bool json) {
  // The document carries the interrupt's code when a signal was caught, while the return value
  // stays kExitFailure.
  if (json) WriteJsonError(stdout, {command, "", what, reason, InterruptExitCode(kExitFailure)});
  PrintCommandError(
      command, reason.empty() ? std::string(what) : std::string(what) + ": " + std::string(reason));
  return kExitFailure;
}

void PrintFileError(std::string_view path, std::string_view what, std::string_view reason) {
  std::fprintf(stderr, "tavrin3d: %s: %s%s%s\n", platform::EscapeControls(path).c_str(),
               platform::EscapeControls(what).c_str(), reason.empty() ? "" : ": ",
               platform::EscapeControls(reason).c_str());
}

int FailOnPath(std::string_view command, std::string_view path, std::string_view what,
               std::string_view reason, bool json) {
  if (json) WriteJsonError(stdout, {command, path, what, reason, InterruptExitCode(kExitFailure)});
  PrintFileError(path, what, reason);
  return kExitFailure;
}

int FailNamingOutput(std::string_view command, std::string_view input, std::string_view output,
                     std::string_view what, std::string_view reason, bool json) {
  // The separator must follow the output path directly, so output "a.pre" does not match a reason
  // about "a.pre2". With output "o.mod", the reason "o.mod: cannot write: disk full" is reported
  // on o.mod as "cannot write" with the reason "disk full".
  if (output.empty() || !reason.starts_with(output) || reason.substr(output.size()).find(": ") != 0)
    return FailOnPath(command, input, what, reason, json);
  const std::string_view rest = reason.substr(output.size() + 2);
  return FailOnPath(command, output, WhatOf(rest), ReasonOf(rest), json);
}

void PrintPathWarning(std::string_view path, std::string_view message) {
  // -q silences warnings but not errors.
  if (g_quiet) return;
  std::fprintf(stderr, "tavrin3d: %s: warning: %s\n", platform::EscapeControls(path).c_str(),
               platform::EscapeControls(message).c_str());
}

std::string WhatOf(std::string_view message) {
  // Without a separator find gives npos, and substr then takes the whole message.
  return std::string(message.substr(0, message.find(": ")));
}

std::string ReasonOf(std::string_view message) {
  const std::size_t colon = message.find(": ");
  // Splits at the first separator only: "a: b: c" gives "b: c".
  return colon == std::string_view::npos ? std::string() : std::string(message.substr(colon + 2));
}

void WriteErrorAloneJson(std::string_view command, std::string_view reason, std::string_view what,
                         int exit_code) {
  WriteJsonError(stdout, {command, "", what, reason, exit_code});
  std::fflush(stdout);
}

// Scans the raw arguments, so the answer does not depend on a successful parse. After "--"
// everything is a file name, even "--json".
bool JsonRequested(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") return false;
    if (arg == "--json") return true;
  }
  return false;
}

}  // namespace tavrin::tool
