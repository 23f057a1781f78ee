// SPDX-License-Identifier: MIT
#include "tools/tavrin3d/commands/interrupts.h"

#include <cstdio>
#include <string>

#include "platform/process/interrupt.h"
#include "tools/tavrin3d/commands/commands.h"

namespace tavrin::tool {
namespace {

// Translates the signal caught by the platform layer into exit codes and one closing message.
// CatchInterrupts comes first, since it installs the catching and sets the name the message uses.
// Only the pointer is stored, so the name has to outlive the command, as a string literal does.
const char* g_command = "";

}  // namespace

void CatchInterrupts(const char* command) {
  g_command = command;
  platform::CatchInterrupts();
}

platform::Cancellation Interrupts() { return platform::InterruptRequest(); }

int InterruptExitCode(int code) {
  const int signal_number = platform::CaughtInterrupt();
  return signal_number == 0 ? code : 128 + signal_number;
}

std::string InterruptedBy() {
  const int signal_number = platform::CaughtInterrupt();
  return signal_number == 0
             ? std::string()
             : std::string("interrupted by ") + platform::InterruptName(signal_number);
}

int ExitCodeAfterInterrupts(int code) {
  const std::string by = InterruptedBy();
  if (by.empty()) return code;
  PrintCommandError(g_command, by + ": what was finished is kept, nothing half written is left");
  // Replaces any code, even kExitOk: SIGTERM, number 15, turns 0 into 143.
  return InterruptExitCode(code);
}

}  // namespace tavrin::tool
