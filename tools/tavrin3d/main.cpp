// SPDX-License-Identifier: MIT
// tavrin3d <command> [options] [files]: the command line, its help and its usage errors.
#include <malloc.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "tools/tavrin3d/commands/commands.h"
#include "tools/tavrin3d/commands/interrupts.h"
#include "tools/tavrin3d/commands/suggest.h"

namespace tavrin::tool {
namespace {

// Conversions side by side (convert -j, the texture workers) each allocate and free their
// own memory on threads of their own. With the allocator's defaults every such thread's
// arena gives memory back as soon as 128 KiB are free and asks for it again in small steps:
// each step changes the process's mappings, which stalls the page faults of every other
// thread (a batch of the shared samples spent more time so than converting). Arenas now
// grow in steps of 32 MiB (a batch's conversions grow theirs to a few tens of MiB; pages
// still come only when touched) and keep what they have up to 256 MiB; blocks of 32 MiB
// and more still come and go as mappings of their own. This is the tool's choice; the
// library leaves a host's allocator alone.
void TuneAllocator() {
  mallopt(M_TOP_PAD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
}

// Where the command stands on the line: the first word that is not a global option; argc
// when there is none.
int CommandIndex(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") return i + 1;
    if (!arg.starts_with("-")) return i;
  }
  return argc;
}

bool g_json = false;  // --json on the line: usage errors print their JSON document too

// A usage error: one line naming the command, a hint, exit code 2.
int UsageError(const CLI::App* command, const CLI::ParseError& error) {
  std::string message = error.what();
  if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
    // "The following argument was not expected: --jsn" — name the option meant.
    const std::size_t colon = message.rfind(": ");
    const std::string word = colon == std::string::npos ? "" : message.substr(colon + 2);
    if (command && word.starts_with("--") && word.find(' ') == std::string::npos)
      message = "unknown option '" + word + "'" +
                DidYouMean(word.substr(0, word.find('=')), LongOptionNames(*command));
  }
  const std::string name = command ? command->get_name() : std::string();
  if (g_json) WriteErrorAloneJson(name, message);
  std::fprintf(stderr, "tavrin3d: %s%s%s\n", name.c_str(), name.empty() ? "" : ": ",
               message.c_str());
  std::fprintf(stderr, "see 'tavrin3d %s%s--help'\n", name.c_str(), name.empty() ? "" : " ");
  return kExitUsage;
}

// No command was chosen: the overview, as a usage error; or what stood in its place.
int NoCommand(CLI::App& app, int argc) {
  const std::vector<std::string> left = app.remaining();
  if (argc == 1 || left.empty()) {
    if (g_json) WriteErrorAloneJson("", "no command given");
    std::fputs(app.help().c_str(), stderr);
  } else {
    if (g_json) WriteErrorAloneJson("", "unknown option '" + left.front() + "'");
    std::fprintf(stderr, "tavrin3d: unknown option '%s' (see 'tavrin3d --help')\n",
                 left.front().c_str());
  }
  return kExitUsage;
}

// The commands, by the word that chooses each.
struct Command {
  std::string_view name;
  void (*add)(CLI::App&);
};
constexpr Command kCommands[] = {{"convert", AddConvertCommand},   {"dump", AddDumpCommand},
                                 {"export", AddExportCommand},     {"index", AddIndexCommand},
                                 {"inspect", AddInspectCommand},   {"optimize", AddOptimizeCommand},
                                 {"preview", AddPreviewCommand},   {"report", AddReportCommand},
                                 {"settings", AddSettingsCommand}, {"help", AddHelpCommand}};

// Only the command typed is built: building every command's options took longer than a
// small conversion's loader and a good part of its work. Help, no command or a word that
// is none need them all (to list them, describe one or suggest one).
void AddCommands(CLI::App& app, int argc, char** argv) {
  app.set_version_flag("-V,--version", "tavrin3d " TAVRIN3D_VERSION);
  AddOutputFlags(app);
  app.require_subcommand(1);
  app.fallthrough();
  app.footer(
      "'tavrin3d help COMMAND' or 'tavrin3d COMMAND --help' describes a command.\n"
      "Exit codes: 0 success, 1 the work failed, 2 bad command line, 130 and 143 convert or\n"
      "optimize stopped by SIGINT (Ctrl-C) or SIGTERM.");
  const int command_index = CommandIndex(argc, argv);
  const std::string_view typed = command_index < argc ? argv[command_index] : "";
  const bool one =
      typed != "help" && std::any_of(std::begin(kCommands), std::end(kCommands),
                                     [&](const Command& c) { return c.name == typed; });
  for (const Command& command : kCommands)
    if (!one || command.name == typed) command.add(app);
}

// False after naming the command typed when there is no such command.
bool KnownCommand(const CLI::App& app, int argc, char** argv) {
  const int command_index = CommandIndex(argc, argv);
  const std::string typed = command_index < argc ? argv[command_index] : "";
  const std::vector<std::string> names = CommandNames(app);
  if (typed.empty() || std::find(names.begin(), names.end(), typed) != names.end()) return true;
  if (g_json) WriteErrorAloneJson("", "unknown command '" + typed + "'");
  std::fprintf(stderr, "tavrin3d: unknown command '%s'%s (see 'tavrin3d --help')\n", typed.c_str(),
               DidYouMean(typed, names).c_str());
  return false;
}

// Parses the line and runs the chosen command; help, the version and usage errors end the
// run here with their exit codes.
int ParseAndRun(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    const auto chosen = app.get_subcommands();
    std::fputs((chosen.empty() ? app.help() : chosen.front()->help("tavrin3d")).c_str(), stdout);
    return kExitOk;
  } catch (const CLI::CallForAllHelp&) {
    std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), stdout);
    return kExitOk;
  } catch (const CLI::CallForVersion& e) {
    std::printf("%s\n", e.what());
    return kExitOk;
  } catch (const CLI::RequiredError& e) {
    const auto chosen = app.get_subcommands();
    return chosen.empty() ? NoCommand(app, argc) : UsageError(chosen.front(), e);
  } catch (const CLI::ParseError& e) {
    const auto chosen = app.get_subcommands();
    return UsageError(chosen.empty() ? nullptr : chosen.front(), e);
  } catch (const std::exception& e) {
    if (g_json) WriteErrorAloneJson("", e.what(), "failed", kExitFailure);
    std::fprintf(stderr, "tavrin3d: %s\n", e.what());
    return kExitFailure;
  }
  return ExitCode();
}

}  // namespace
}  // namespace tavrin::tool

int main(int argc, char** argv) {
  using namespace tavrin::tool;
  TuneAllocator();
  CLI::App app(
      "Converts SketchUp models (COLLADA or KMZ exports) into scene and index files, "
      "and inspects and reduces what a conversion makes.",
      "tavrin3d");
  AddCommands(app, argc, argv);
  g_json = JsonRequested(argc, argv);
  if (!KnownCommand(app, argc, argv)) return kExitUsage;
  return ExitCodeAfterInterrupts(ParseAndRun(app, argc, argv));
}
