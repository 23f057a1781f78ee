// SPDX-License-Identifier: MIT
// tavrin3d help [COMMAND]: the overview, or one command's help.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>

#include "tools/tavrin3d/commands/commands.h"
#include "tools/tavrin3d/commands/suggest.h"

namespace tavrin::tool {
namespace {

// Prints the help of the whole tool when no topic is given, or of the one command whose name
// matches it exactly; an unknown topic gets an error with a suggestion and the usage exit code.
// The commands are listed when the callback runs, so those registered after help are found too.
void DescribeCommand(CLI::App& app, const std::string& topic) {
  if (topic.empty()) {
    // app.help() would describe the chosen command, "help" itself.
    std::fputs(app.get_formatter()->make_help(&app, "tavrin3d", CLI::AppFormatMode::Normal).c_str(),
               stdout);
    return;
  }
  // The filter accepts everything: without one, get_subcommands() gives only the commands chosen
  // on the command line.
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    if (sub->get_name() == topic) {
      std::fputs(sub->help("tavrin3d").c_str(), stdout);
      return;
    }
  }
  PrintCommandError("help",
                    "unknown command '" + topic + "'" + DidYouMean(topic, CommandNames(app)));
  SetExitCode(kExitUsage);
}

}  // namespace

void AddHelpCommand(CLI::App& app) {
  CLI::App* help = app.add_subcommand("help", "describe a command (or list them all)");
  auto topic = std::make_shared<std::string>();
  help->add_option("command", *topic, "the command to describe");
  help->callback([&app, topic] { DescribeCommand(app, *topic); });
}

}  // namespace tavrin::tool
