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

#include "platform/text/escape.h"
#include "tools/tavrin3d/commands.h"
#include "tools/tavrin3d/json_writer.h"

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

int g_exit_code = kExitOk;
bool g_quiet = false;
bool g_verbose = false;

// Commands that parse their own arguments, by name.
std::vector<std::pair<std::string, int (*)(int, char**)>>& RawCommands() {
  static std::vector<std::pair<std::string, int (*)(int, char**)>> commands;
  return commands;
}

std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1] ? 1 : 0)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The closest of `names` to `word`, when close enough to be a slip of the fingers.
std::string Closest(std::string_view word, const std::vector<std::string>& names) {
  std::string best;
  std::size_t best_distance = std::max<std::size_t>(2, word.size() / 3) + 1;
  for (const auto& name : names) {
    const std::size_t d = EditDistance(word, name);
    if (d < best_distance ||
        (!name.empty() && name.starts_with(word) && word.size() >= 3 && best_distance > 1)) {
      best = name;
      best_distance = std::min(d, best_distance);
    }
  }
  return best;
}

std::vector<std::string> CommandNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
    names.push_back(sub->get_name());
  return names;
}

std::vector<std::string> LongOptionNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* a = &app; a; a = a->get_parent())
    for (const CLI::Option* option : a->get_options())
      for (const auto& name : option->get_lnames()) names.push_back("--" + name);
  return names;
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

// A usage error: one line naming the command, a hint, exit code 2.
int UsageError(const CLI::App& app, const CLI::App* command, const CLI::ParseError& error) {
  std::string message = error.what();
  if (const auto* extras = dynamic_cast<const CLI::ExtrasError*>(&error)) {
    (void)extras;
    // "The following argument was not expected: --jsn" — name the option meant.
    const std::size_t colon = message.rfind(": ");
    const std::string word = colon == std::string::npos ? "" : message.substr(colon + 2);
    if (command && word.starts_with("--") && word.find(' ') == std::string::npos) {
      const std::string meant = Closest(word.substr(0, word.find('=')), LongOptionNames(*command));
      message = "unknown option '" + word + "'";
      if (!meant.empty()) message += "; did you mean '" + meant + "'?";
    }
  }
  const std::string name = command ? command->get_name() : std::string();
  std::fprintf(stderr, "tavrin3d: %s%s%s\n", name.c_str(), name.empty() ? "" : ": ",
               message.c_str());
  std::fprintf(stderr, "see 'tavrin3d %s%s--help'\n", name.c_str(), name.empty() ? "" : " ");
  (void)app;
  return kExitUsage;
}

void AddHelpCommand(CLI::App& app) {
  CLI::App* help = app.add_subcommand("help", "describe a command (or list them all)");
  auto topic = std::make_shared<std::string>();
  help->add_option("command", *topic, "the command to describe");
  help->callback([&app, topic] {
    if (topic->empty()) {
      // app.help() would describe the chosen command, "help" itself.
      std::fputs(
          app.get_formatter()->make_help(&app, "tavrin3d", CLI::AppFormatMode::Normal).c_str(),
          stdout);
      return;
    }
    for (const auto& [name, run] : RawCommands()) {
      if (name != *topic) continue;
      char flag[] = "--help";
      char* args[] = {flag, nullptr};
      SetExitCode(run(1, args));
      return;
    }
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
      if (sub->get_name() == *topic) {
        std::fputs(sub->help("tavrin3d").c_str(), stdout);
        return;
      }
    }
    std::string message = "unknown command '" + *topic + "'";
    const std::string meant = Closest(*topic, CommandNames(app));
    if (!meant.empty()) message += "; did you mean '" + meant + "'?";
    PrintCommandError("help", message);
    SetExitCode(kExitUsage);
  });
}

}  // namespace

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

void AddRawCommand(CLI::App& app, const char* name, const char* summary,
                   int (*run)(int argc, char** argv)) {
  // Listed like the others (help, "did you mean"); main hands it its words untouched.
  app.add_subcommand(name, summary);
  RawCommands().emplace_back(name, run);
}

}  // namespace tavrin::tool

int main(int argc, char** argv) {
  using namespace tavrin::tool;
  tavrin::tool::TuneAllocator();
  CLI::App app(
      "Converts SketchUp models (COLLADA or KMZ exports) into scene and index files, "
      "and inspects and reduces what a conversion makes.",
      "tavrin3d");
  app.set_version_flag("-V,--version", "tavrin3d " TAVRIN3D_VERSION);
  app.add_flag("-q,--quiet", g_quiet, "print errors only");
  app.add_flag("-v,--verbose", g_verbose, "print each step too");
  app.require_subcommand(1);
  app.fallthrough();
  app.footer(
      "'tavrin3d help COMMAND' or 'tavrin3d COMMAND --help' describes a command.\n"
      "Exit codes: 0 success, 1 the work failed, 2 bad command line.");
  AddConvertCommand(app);
  AddDumpCommand(app);
  AddExportCommand(app);
  AddIndexCommand(app);
  AddInspectCommand(app);
  AddOptimizeCommand(app);
  AddPreviewCommand(app);
  AddSettingsCommand(app);
  AddHelpCommand(app);

  const int command_index = CommandIndex(argc, argv);
  const std::string typed = command_index < argc ? argv[command_index] : "";
  const std::vector<std::string> names = CommandNames(app);
  if (!typed.empty() && std::find(names.begin(), names.end(), typed) == names.end()) {
    std::string message = "unknown command '" + typed + "'";
    const std::string meant = Closest(typed, names);
    if (!meant.empty()) message += "; did you mean '" + meant + "'?";
    std::fprintf(stderr, "tavrin3d: %s (see 'tavrin3d --help')\n", message.c_str());
    return kExitUsage;
  }
  for (const auto& [name, run] : RawCommands()) {
    if (name != typed) continue;
    for (int i = 1; i < command_index; ++i) {
      const std::string_view arg = argv[i];
      if (arg == "-q" || arg == "--quiet") {
        g_quiet = true;
      } else if (arg == "-v" || arg == "--verbose") {
        g_verbose = true;
      } else if (arg != "--") {
        std::fprintf(stderr, "tavrin3d: %s: '%s' goes after the command name\n", name.c_str(),
                     argv[i]);
        return kExitUsage;
      }
    }
    try {
      return run(argc - command_index - 1, argv + command_index + 1);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tavrin3d: %s: %s\n", name.c_str(), e.what());
      return kExitFailure;
    }
  }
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
    if (chosen.empty()) {
      // No command at all: the overview, as a usage error; or what stood in its place.
      const std::vector<std::string> left = app.remaining();
      if (argc == 1 || left.empty())
        std::fputs(app.help().c_str(), stderr);
      else
        std::fprintf(stderr, "tavrin3d: unknown option '%s' (see 'tavrin3d --help')\n",
                     left.front().c_str());
      return kExitUsage;
    }
    return UsageError(app, chosen.front(), e);
  } catch (const CLI::ParseError& e) {
    const auto chosen = app.get_subcommands();
    return UsageError(app, chosen.empty() ? nullptr : chosen.front(), e);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavrin3d: %s\n", e.what());
    return kExitFailure;
  }
  return ExitCode();
}
