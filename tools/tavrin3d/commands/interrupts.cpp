// SPDX-License-Identifier: MIT
#include "tools/tavrin3d/commands/interrupts.h"

#include <cstdio>
#include <string>

#include "platform/process/interrupt.h"
#include "tools/tavrin3d/commands/commands.h"

namespace tavrin::tool {
namespace {

const char* g_command = "";

}  // namespace

void CatchInterrupts(const char* command) {
  g_command = command;
  platform::CatchInterrupts();
}

platform::Cancellation Interrupts() { return platform::InterruptRequest(); }

int ExitCodeAfterInterrupts(int code) {
  const int signal_number = platform::CaughtInterrupt();
  if (signal_number == 0) return code;
  PrintCommandError(g_command, std::string("interrupted by ") +
                                   platform::InterruptName(signal_number) +
                                   ": what was finished is kept, nothing half written is left");
  return 128 + signal_number;
}

}  // namespace tavrin::tool
